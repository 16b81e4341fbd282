// One entity's copy of a skeleton: its own bones (posed every frame by the entity's animation
// states), the shared skeleton's animations, and a private copy of the mesh's vertices that the
// entity skins into.
#pragma once

#include <vector>

#include "mesh/model_skeleton.h"

namespace gx {

class ModelMesh;

class SkeletonInstance : public ModelSkeleton {
public:
    SkeletonInstance(ModelSkeleton* shared, ModelMesh* mesh);

    unsigned short getNumAnimations() const override { return shared_->getNumAnimations(); }
    KAnimation* getAnimation(unsigned short index) const override { return shared_->getAnimation(index); }
    KAnimation* createAnimation(const std::string& name, float length) override {
        return shared_->createAnimation(name, length);
    }
    void removeAnimation(const std::string& name) override { shared_->removeAnimation(name); }
    KAnimation* _getAnimationImpl(const std::string& name) const override { return shared_->_getAnimationImpl(name); }
    void _initAnimationState(AnimationStateSet* set) override { shared_->_initAnimationState(set); }
    void _refreshAnimationState(AnimationStateSet* set) override { shared_->_refreshAnimationState(set); }

    ModelSkeleton* getShared() const { return shared_; }
    unsigned char* getBuffer() { return buffer_.data(); }
    uint32_t getBufferSize() const { return static_cast<uint32_t>(buffer_.size()); }

private:
    ModelSkeleton* shared_;            // not owned
    std::vector<unsigned char> buffer_;   // the skinned vertices
};

}  // namespace gx

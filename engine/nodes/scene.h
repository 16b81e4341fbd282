// The root of a drawn tree; sized to the design resolution.
#pragma once

#include "engine/nodes/node.h"

namespace gx {

class Scene : public Node {
public:
    static Scene* create();   // autoreleased
    bool init() override;

protected:
    Scene() = default;
};

}  // namespace gx

// How the resource service and the three standard resource managers join the engine.
//
// installResourceService() is called once by the application shell before the director is
// created. From then on the director's initialisation creates the service (scheduled every frame
// with the system priority) and the standard managers; setting the GL view starts the service's
// workers; the director's purge destroys the managers and then stops and releases the service.
// The director's RecycleCache / cleanErrorResObj / dump act on the standard managers.
#pragma once

#include <functional>

namespace gx {

class ResObjManager;

// Director service orders: the service starts first and stops last. Services that use it (the
// texture decoder) register with an order between the two, so they stop before it.
constexpr int kResServiceOrder = 100;
constexpr int kResManagersOrder = 300;

// The director's three standard managers. Their concrete types come with the sprite-sheet,
// skeleton and mesh resources, which register a factory here.
enum class StandardResManager { SpriteSheets = 0, Skeletons = 1, Meshes = 2 };
constexpr int kStandardResManagerCount = 3;

using ResManagerFactory = std::function<ResObjManager*()>;

void installResourceService();

// The factory runs when the director initialises (at once, if it already has). Replacing a
// factory does not replace a manager that exists.
void setStandardResManagerFactory(StandardResManager slot, ResManagerFactory factory);
ResObjManager* getStandardResManager(StandardResManager slot);   // null until created

}  // namespace gx

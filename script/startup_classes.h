// The order in which the script start-up registers the game's classes: right after the engine's
// own classes (gx.LabelArtFont joins those), the game-scene group; with the engine's UI extension
// classes, the game's controls. The network and system modules follow later, from the shell.
#pragma once

namespace gx {

// Before the script engine starts: adds the groups to the start-up registration.
void installStartupClasses();

}  // namespace gx

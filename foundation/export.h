// What libgamecore.so exports. Everything is built with hidden visibility; the few functions the
// app (or a host loading the library) calls are marked GX_EXPORT, and the link's version script
// (cmake/gamecore_exports.map) keeps every other symbol, third-party template instances
// included, out of the dynamic table.
#pragma once

#define GX_EXPORT __attribute__((visibility("default")))

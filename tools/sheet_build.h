// The sheet tool's build step for other commands (the map tool makes its terrain slices with it).
#pragma once

#include <string>

// Packs the frames in `dir` that the sheet description `descriptionJson` names (the same JSON as
// sheet.json) into the sprite sheet `out`. False with `error` set when anything failed.
bool buildSheetFromDescription(const std::string& dir, const std::string& descriptionJson, const std::string& out,
                               std::string& error);

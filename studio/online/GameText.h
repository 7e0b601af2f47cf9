#pragma once
// The small rules of the Games tab, apart from drawing.

#include <string>
#include <vector>

#include "studio/online/api/StudioGame.h"

namespace studio {

// The tables' date form: "2026-11-17T12:00:00Z" becomes "2026-11-17 12:00"; a text of fewer than
// 16 characters comes back unchanged.
std::string shortDate(const std::string& text);

// Newest first by updatedAt compared as byte strings; equal times in no defined order.
void sortGames(std::vector<StudioGame>& games);

// True when the filter is empty, the name (ASCII lower-cased) holds the lower-cased filter, or
// the id's decimal text holds the filter as typed.
bool gameMatchesFilter(const StudioGame& game, const std::string& filter);

// True when any of the editable settings differs (texts byte for byte).
bool gameSettingsChanged(const StudioGame& edited, const StudioGame& game);

}  // namespace studio

// office_save.h — saving a stored answer as a Word, PowerPoint or Excel file in
// its deal folder's answers sub-folder, and remembering it in the turn.
#pragma once

#include "folders/store.h"
#include "platform/result.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace folders::office {

// Today's local date as "YYYY-MM-DD".
std::string today();

// What a saved turn is called: a question's first 50 characters (trailing
// question marks, full stops and blanks removed) and the date, or a review's
// "{deck stem} – VEXA first look".
std::string title_line(const store::Turn& turn, std::string_view date);

// Builds the document ("word", "powerpoint" or "excel") and writes it under a
// new name made from `title` in the folder's answers sub-folder; records it in
// the turn and, when asked, opens it. The path inside the deal folder.
Result<std::string> save_answer(const store::Turn& turn, std::string_view format, std::string_view title, bool open);

// `deals_save_answer`.
Result<nlohmann::json> deals_save_answer(std::int64_t turn_id, std::string_view format);

}  // namespace folders::office

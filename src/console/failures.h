// The messages that report a failure. A batch run in which one of them was
// printed ends with status 1; a new message that reports a failure belongs in
// the list beside reports_failure.
#pragma once

#include <string_view>

namespace qnet {

// Whether the text, as handed to page_out, holds a failure message.
bool reports_failure(std::string_view text);

}  // namespace qnet

#pragma once
// The line a worker process answers a position with: the position's record
// as one line of JSON (the "positions" entries of the result).
#include <string>

#include "review.h"

namespace kavrin::review {

std::string PositionJsonLine(const TPositionReview& position);
bool ReadPositionJsonLine(const std::string& line, TPositionReview& position);

}  // namespace kavrin::review

#pragma once
#include <cstddef>

namespace kavrin::web {

// A file of the page, embedded in the program when it is built.
struct TWebAsset {
  const char* Name;  // file name, e.g. "app.js"
  const char* Data;
  size_t Size;
};

// The embedded file of that name, or null.
const TWebAsset* WebAsset(const char* name);

}  // namespace kavrin::web

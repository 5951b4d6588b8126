#pragma once
#include <algorithm>
#include <vector>

// The engine's lists are std::vectors of references (pointers). These helpers
// give them the operations the algorithms speak of: membership, add-unless-
// present, remove by value closing the gap, index-of.

template <class T>
int ListIndexOf(const std::vector<T*>& list, const T* item) {
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i] == item) return int(i);
  return -1;
}

template <class T>
bool ListContains(const std::vector<T*>& list, const T* item) {
  return ListIndexOf(list, item) >= 0;
}

// Appends item unless it is already in the list; true when it was appended.
template <class T>
bool ListAddUnique(std::vector<T*>& list, T* item) {
  if (ListContains(list, item)) return false;
  list.push_back(item);
  return true;
}

// Removes the first occurrence of item, keeping the order of the rest.
template <class T>
void ListRemove(std::vector<T*>& list, const T* item) {
  auto it = std::find(list.begin(), list.end(), item);
  if (it != list.end()) list.erase(it);
}

#pragma once
// The processes of this machine by process group, read from /proc: for the
// whole-process tests that check that a tool ends everything its brains
// started. A zombie (ended, not yet reaped by whoever inherited it) counts
// as gone.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace kavrin::test {

// The live processes whose process group is one of groups.
inline std::vector<pid_t> GroupMembers(const std::set<pid_t>& groups) {
  std::vector<pid_t> members;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream file(entry.path() / "stat");
    std::string stat;
    if (!std::getline(file, stat)) continue;
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    char state = 0;
    pid_t parent = 0, group = 0;
    if (!(rest >> state >> parent >> group) || state == 'Z') continue;
    if (groups.count(group)) members.push_back(pid_t(std::stol(name)));
  }
  return members;
}

// The children of a process, over all its threads.
inline std::set<pid_t> ChildrenOf(pid_t pid) {
  std::set<pid_t> children;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    std::ifstream file(task.path() / "children");
    for (pid_t child; file >> child;) children.insert(child);
  }
  return children;
}

// Waits (bounded by ms) until no process of the groups is left; how many are.
inline size_t GroupsEmptyWithin(const std::set<pid_t>& groups, int ms) {
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    const size_t left = GroupMembers(groups).size();
    if (left == 0 || std::chrono::steady_clock::now() - start > std::chrono::milliseconds(ms)) return left;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace kavrin::test

// The key codes of the keyboard protocol, as the terminal delivers them.
#pragma once

namespace qnet::key {

constexpr int kCtrlB = 2;
constexpr int kCtrlD = 4;
// Whatever the terminal's erase key is, the reader sees this.
constexpr int kBackspace = 8;
constexpr int kTab = 9;
constexpr int kEnter = 13;
constexpr int kCtrlR = 18;
// Also the end of a DOS text file.
constexpr int kCtrlZ = 26;
constexpr int kEscape = 27;

}  // namespace qnet::key

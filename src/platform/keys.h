// The key codes of the keyboard protocol, as the terminal delivers them.
#pragma once

namespace qnet::key {

constexpr int kCtrlA = 1;
constexpr int kCtrlB = 2;
constexpr int kCtrlD = 4;
constexpr int kCtrlE = 5;
// Whatever the terminal's erase key is, the reader sees this.
constexpr int kBackspace = 8;
constexpr int kTab = 9;
constexpr int kCtrlK = 11;
constexpr int kEnter = 13;
constexpr int kCtrlR = 18;
constexpr int kCtrlU = 21;
constexpr int kCtrlW = 23;
// Also the end of a DOS text file.
constexpr int kCtrlZ = 26;
// Alone, or the start of what a cursor or function key sends.
constexpr int kEscape = 27;
constexpr int kDelete = 127;

}  // namespace qnet::key

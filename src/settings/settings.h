// Every parameter and switch of the program, with its start value: the first
// record, which the console and every part above it read.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace qnet {

struct Settings {
  float tolerance = 0.1f;
  float upper_eta = 0.5f;
  float lower_eta = 0.5f;
  float init_range = 1.0f;
  float x_value = 0.5f;
  int lines_per_page = 24;
  int run_passes = 100;
  int print_rate = 10;
  // Entry 0 is always 0; entries 1 to 20 never decrease. They start at 10,
  // 20, ..., 200.
  std::array<int, 21> break_positions = [] {
    std::array<int, 21> start{};
    for (std::size_t k = 1; k < start.size(); ++k)
      start[k] = start[k - 1] + 10;
    return start;
  }();
  char bell = '-';
  char summary = '+';
  char running_message = '+';
  char problem_type = 'g';
  char output_format = 'r';
  char input_format = 'r';
  char copy_switch = '-';
  char echo = '-';
  char d_switch = '-';
  std::vector<int> seed_list{0};
  int current_seed = 0;
  std::string weights_file_name = "weights";
  char weight_file_format = 'r';
  std::string shell_command;
  float class_on_value = 1.0f;
  float class_off_value = 0.0f;
  std::string data_file_name;
  std::string training_file_name;
  std::string test_file_name;
  std::string training_command_text;
};

}  // namespace qnet

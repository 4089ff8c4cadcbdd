#pragma once
// The screens of the program as a user meets them, for drivers that press
// keys: how to tell which screen is waiting for a key, and which keys a
// user presses there, with weights. A new command joins with a row in
// COMMANDS; a new screen (a set-up panel, a print menu, a selection menu)
// with a row in screen_table().
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/terminal/keyboard.h"
#include "reliability/rig.h"

namespace kva::reliability {

using Keys = std::vector<platform::Key>;
using Random = std::mt19937;

// One thing a user does on a screen: weight against the others there, and
// the keys it takes.
struct KeyChoice {
    int weight;
    const char* name;
    std::function<void(Random&, Keys&)> press;
};

struct ScreenRow {
    const char* name;
    // True while this screen waits for a key. The first row that holds is
    // the screen.
    bool (*showing)(Rig& rig);
    std::vector<KeyChoice> keys;
};

// The commands of the main menu: letter, name and how often a user picks
// it. Letters not built yet are taken and do nothing, which is part of
// what the drivers check.
struct CommandRow {
    char letter;
    const char* name;
    int weight;
};
extern const std::vector<CommandRow> COMMANDS;

// Every screen, the main menu first; the last row takes whatever the
// others do not recognise.
const std::vector<ScreenRow>& screen_table();
const ScreenRow& screen_showing(Rig& rig);
bool menu_showing(Rig& rig);

// Picks one choice by weight and appends its keys.
const KeyChoice& press_one(const std::vector<KeyChoice>& choices, Random& random, Keys& out);

// A key by name, for messages: "a", "Enter", "F3", "PgDn", "^A", "\x8E".
std::string key_name(const platform::Key& k);

}  // namespace kva::reliability

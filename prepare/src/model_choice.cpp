/*
 * Checks the user's wording of the model and writes it into the fit's options. Plain ranges are
 * checked first, then the level map, then the forbidden transitions, because a level map can fix
 * the number of states that the transitions are checked against. States and levels are numbered
 * from 1 in the text and from 0 in the options. The first problem found is returned as a message,
 * and by then some options may already be set, so they should not be used after an error.
 */
#include "prepare/model_choice.h"

#include <algorithm>
#include <sstream>
#include <utility>
#include <vector>

namespace prepare {
namespace {

bool parse_state_number(const std::string& text, int& value) {
    std::istringstream in(text);
    // The whole text must be one number, with spaces allowed around it: "2 " passes, while "2x",
    // an empty text and a number too large for int fail.
    return (in >> value) && (in >> std::ws).eof();
}

// "1-3,3-1" as zero-based pairs of states within 1..n, or a message.
std::string parse_forbidden(const std::string& text, int n, std::vector<std::pair<int, int>>& pairs) {
    std::istringstream items(text);
    for (std::string item; std::getline(items, item, ',');) {
        // The split is at the first dash, so "-1-3" has nothing before it and is refused as not a
        // pair. "1--3" parses as 1 and -3 and fails the range check instead.
        const auto dash = item.find('-');
        int from = 0, to = 0;
        if (dash == std::string::npos || !parse_state_number(item.substr(0, dash), from) ||
            !parse_state_number(item.substr(dash + 1), to))
            return "--forbid: \"" + item + "\" is not a pair of states such as 1-3";
        if (from < 1 || from > n || to < 1 || to > n)
            return "--forbid: " + item + " names a state outside 1.." + std::to_string(n);
        if (from == to) return "--forbid: " + item + " is not a transition (the same state twice)";
        pairs.emplace_back(from - 1, to - 1);
    }
    // getline yields no empty item after a final comma, so "1-3," would pass as one pair without
    // the look at the last character.
    if (pairs.empty() || text.back() == ',') return "--forbid: give pairs such as 1-3,3-1";
    return {};
}

// "1,1,2,2" as zero-based levels, or a message. Every level from 1 to the largest must be used.
std::string parse_level_map(const std::string& text, std::vector<int>& level_of) {
    std::istringstream items(text);
    for (std::string item; std::getline(items, item, ',');) {
        int level = 0;
        if (!parse_state_number(item, level) || level < 1)
            return "--level-of: \"" + item + "\" is not a level number (1, 2, ...)";
        // Entries are appended, here and in parse_forbidden, so the options must arrive with both
        // lists empty; older entries would be counted as part of this map.
        level_of.push_back(level - 1);
    }
    if (level_of.empty() || text.back() == ',') return "--level-of: give the level of each state, such as 1,1,2,2";
    const int levels = *std::max_element(level_of.begin(), level_of.end()) + 1;
    // "1,3" is stored as 0 and 2, which makes three levels; the search for 1 finds nothing and
    // level 2 is reported as having no state.
    for (int l = 0; l < levels; ++l)
        if (std::find(level_of.begin(), level_of.end(), l) == level_of.end())
            return "--level-of: level " + std::to_string(l + 1) + " has no state (levels are numbered 1.." +
                   std::to_string(levels) + " without gaps)";
    return {};
}

std::string out_of_range(const char* option, int value) {
    return std::string(option) + " must be 1 to " + std::to_string(kMaxKineticStates) + ", not " +
           std::to_string(value);
}

}  // namespace

std::string choose_model(const ModelChoices& choices, kinetics::AnalysisOptions& options) {
    // 0 is let through because it leaves the number of states open.
    if (choices.states < 0 || choices.states > kMaxKineticStates) return out_of_range("--states", choices.states);
    if (choices.max_states < 1 || choices.max_states > kMaxKineticStates)
        return out_of_range("--max-states", choices.max_states);
    if (choices.levels < 0 || choices.levels > kMaxKineticStates) return out_of_range("--levels", choices.levels);
    if (choices.levels > 0 && !choices.level_of.empty()) return "--levels and --level-of exclude each other";
    options.states = choices.states;
    options.max_states = choices.max_states;
    options.levels = choices.levels;
    if (!choices.level_of.empty()) {
        if (const std::string problem = parse_level_map(choices.level_of, options.fit.level_of); !problem.empty())
            return problem;
        const int mapped = static_cast<int>(options.fit.level_of.size());
        // The map has one entry per state, so "1,1,2,2" alone asks for 4 states. A --states that
        // was given must equal that number.
        if (choices.states == 0) options.states = mapped;
        if (options.states != mapped)
            return "--level-of names " + std::to_string(mapped) + " states but --states is " +
                   std::to_string(options.states);
    }
    if (choices.levels > 0) {
        // With the number of states open, the largest number to be tried is the limit: 5 levels
        // are refused when max_states is 4.
        const int limit = choices.states > 0 ? choices.states : choices.max_states;
        if (choices.levels > limit)
            return "--levels " + std::to_string(choices.levels) + " is more than the " + std::to_string(limit) +
                   " states (--states or --max-states): every level needs a state";
    }
    if (!choices.forbid.empty()) {
        // Reads options.states rather than choices.states to include a number taken from the level
        // map: with "1,1,2" the limit is 3, and "1-4" is refused even if max_states is 4.
        const int limit = options.states > 0 ? options.states : choices.max_states;
        if (const std::string problem = parse_forbidden(choices.forbid, limit, options.fit.forbidden); !problem.empty())
            return problem;
    }
    return {};
}

}  // namespace prepare

#pragma once
// The kinetic model whose answer a simulation knows: K states with a FRET efficiency each, the
// rates between them in s^-1 and the exposure time of one camera frame.

#include <optional>
#include <string>
#include <vector>

namespace simulate {

inline constexpr int kMaxModelStates = 10;

struct KineticModel {
    std::vector<double> fret;                // E_k of each state, 0..1
    std::vector<std::vector<double>> rates;  // rates[i][j]: rate from state i to state j in s^-1;
                                             // the diagonal is not used
    double dt = 0.1;                         // exposure time of one frame in seconds

    int states() const { return static_cast<int>(fret.size()); }
    // Sum of the rates out of state i: the inverse of its mean dwell time.
    double exit_rate(int i) const;
    // Probabilities of the states at equilibrium (pi Q = 0, sum 1). A chain without a single
    // equilibrium (two closed groups of states) gets equal probabilities.
    std::vector<double> equilibrium() const;
};

// "0.25,0.75" -> {0.25, 0.75}. Returns an error message, or nothing on success.
std::optional<std::string> parse_number_list(const std::string& text, std::vector<double>& values);

// "0,1.0;2.0,0" -> rows separated by ';', values by ','. Checks only that every row has as many
// values as there are rows; validate_model checks the values.
std::optional<std::string> parse_rate_matrix(const std::string& text, std::vector<std::vector<double>>& rates);

// Every problem that would make a simulation meaningless, as one message, or nothing:
// 1..10 states, efficiencies finite within 0..1, a K x K matrix of finite off-diagonal rates >= 0
// whose diagonal is 0 or minus the sum of its row (generator form), and dt finite and > 0.
std::optional<std::string> validate_model(const KineticModel& model);

}  // namespace simulate

/*
 * Turns the text of a number list or a rate matrix into values, checks that a model can be
 * simulated, and derives exit rates and equilibrium occupancies from its rates. Errors travel as
 * an optional string: no value means success, otherwise it holds a message for the user. Parsing
 * checks only that the text is numeric and the matrix square; ranges, signs and the diagonal are
 * left to validate_model. exit_rate and equilibrium index the rates without checks, so a model
 * should pass validate_model first.
 */
#include "simulate/kinetic_model.h"

#include <charconv>
#include <cmath>
#include <sstream>

namespace simulate {
namespace {

// Strips spaces and tabs only; a newline stays in the token and makes parse_number refuse it.
std::string trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// Empty parts are kept, so "1,,2" gives three parts and an empty text gives one. That lets
// parse_number report a stray separator instead of it vanishing.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    for (;;) {
        const auto end = text.find(separator, start);
        parts.push_back(trim(text.substr(start, end - start)));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

// Locale-independent: "0.5" is one half whatever the user's locale says.
std::optional<std::string> parse_number(const std::string& token, double& value) {
    const char* begin = token.data();
    const char* end = begin + token.size();
    // std::from_chars accepts a minus sign but no plus sign, so "+2" is only readable once the
    // plus is skipped.
    if (begin != end && *begin == '+') ++begin;
    const auto [stop, ec] = std::from_chars(begin, end, value);
    // The test on stop refuses trailing characters, as in "0.5x". "inf" and "nan" do parse, which
    // is why validate_model tests for finite values.
    if (token.empty() || ec != std::errc() || stop != end)
        return "\"" + token + "\" is not a number";
    return std::nullopt;
}

}  // namespace

// Skips the diagonal, so a row gives the same rate whether its diagonal holds 0 or minus the sum
// of the others.
double KineticModel::exit_rate(int i) const {
    double sum = 0.0;
    for (int j = 0; j < states(); ++j)
        if (j != i) sum += rates[i][j];
    return sum;
}

// rates[i][j] leads from i to j, hence the swapped indices in the matrix below. With rates of 1
// from state 0 to 1 and 3 back, the result is 0.75 and 0.25.
std::vector<double> KineticModel::equilibrium() const {
    const int k = states();
    std::vector<double> uniform(k, 1.0 / k);
    if (k == 1) return uniform;
    // Solve Q^T pi = 0 with the last equation replaced by sum(pi) = 1 (Gaussian elimination with
    // partial pivoting on the augmented matrix a | b).
    std::vector<std::vector<double>> a(k, std::vector<double>(k + 1, 0.0));
    // Dividing by the largest exit rate makes the 1e-12 pivot test independent of how fast the
    // model is.
    double scale = 0.0;
    for (int i = 0; i < k; ++i) scale = std::max(scale, exit_rate(i));
    if (scale == 0.0) return uniform;  // no transitions at all
    // The k balance equations add up to zero, so one is redundant and its row is free for the
    // normalisation.
    for (int row = 0; row < k - 1; ++row)
        for (int col = 0; col < k; ++col)
            a[row][col] = (row == col ? -exit_rate(col) : rates[col][row]) / scale;
    for (int col = 0; col < k; ++col) a[k - 1][col] = 1.0;
    a[k - 1][k] = 1.0;
    for (int col = 0; col < k; ++col) {
        int pivot = col;
        for (int row = col + 1; row < k; ++row)
            if (std::fabs(a[row][col]) > std::fabs(a[pivot][col])) pivot = row;
        if (std::fabs(a[pivot][col]) < 1e-12) return uniform;  // several closed groups of states
        std::swap(a[pivot], a[col]);
        // Clearing the column above the pivot as well as below leaves a diagonal matrix, so no
        // back substitution is needed.
        for (int row = 0; row < k; ++row) {
            if (row == col) continue;
            const double factor = a[row][col] / a[col][col];
            for (int c = col; c <= k; ++c) a[row][c] -= factor * a[col][c];
        }
    }
    std::vector<double> pi(k);
    // Rounding can leave a tiny negative occupancy; it is cut to 0 and the rest rescaled to sum to
    // 1.
    for (int i = 0; i < k; ++i) pi[i] = std::max(0.0, a[i][k] / a[i][i]);
    double total = 0.0;
    for (double p : pi) total += p;
    for (double& p : pi) p /= total;
    return pi;
}

// On an error, values keeps the numbers read before the bad token.
std::optional<std::string> parse_number_list(const std::string& text, std::vector<double>& values) {
    values.clear();
    for (const auto& token : split(text, ',')) {
        double value = 0.0;
        if (auto error = parse_number(token, value)) return error;
        values.push_back(value);
    }
    return std::nullopt;
}

std::optional<std::string> parse_rate_matrix(const std::string& text, std::vector<std::vector<double>>& rates) {
    rates.clear();
    const auto rows = split(text, ';');
    for (std::size_t r = 0; r < rows.size(); ++r) {
        std::vector<double> row;
        if (auto error = parse_number_list(rows[r], row))
            return "row " + std::to_string(r + 1) + ": " + *error;
        rates.push_back(std::move(row));
    }
    // Needs a second pass, because the required row length is the number of rows.
    for (std::size_t r = 0; r < rates.size(); ++r)
        if (rates[r].size() != rates.size()) {
            std::ostringstream message;
            message << "the matrix has " << rates.size() << " rows, so every row needs " << rates.size()
                    << " values, but row " << r + 1 << " has " << rates[r].size()
                    << " (rows are separated by ';', values by ',')";
            return message.str();
        }
    return std::nullopt;
}

// The order matters: the size of each row is checked before its entries are read and before
// exit_rate runs over it.
std::optional<std::string> validate_model(const KineticModel& model) {
    const int k = model.states();
    std::ostringstream message;
    if (k < 1 || k > kMaxModelStates) {
        message << "the model needs 1 to " << kMaxModelStates << " states, not " << k;
        return message.str();
    }
    for (int i = 0; i < k; ++i)
        if (!std::isfinite(model.fret[i]) || model.fret[i] < 0.0 || model.fret[i] > 1.0) {
            message << "the FRET efficiency of state " << i + 1 << " is " << model.fret[i]
                    << "; efficiencies lie between 0 and 1";
            return message.str();
        }
    if (static_cast<int>(model.rates.size()) != k) {
        message << "the rate matrix has " << model.rates.size() << " rows but the model has " << k
                << " states";
        return message.str();
    }
    for (int i = 0; i < k; ++i) {
        if (static_cast<int>(model.rates[i].size()) != k) {
            message << "row " << i + 1 << " of the rate matrix has " << model.rates[i].size()
                    << " values but the model has " << k << " states";
            return message.str();
        }
        for (int j = 0; j < k; ++j) {
            const double rate = model.rates[i][j];
            if (i != j && (!std::isfinite(rate) || rate < 0.0)) {
                message << "the rate from state " << i + 1 << " to state " << j + 1 << " is " << rate
                        << "; rates must be finite and not negative";
                return message.str();
            }
        }
        const double diagonal = model.rates[i][i];
        const double exit = model.exit_rate(i);
        // Negating the <= comparison also refuses a NaN diagonal. The tolerance is relative above
        // an exit rate of 1: for 200 it is 2e-7.
        if (diagonal != 0.0 && !(std::fabs(diagonal + exit) <= 1e-9 * std::max(1.0, exit))) {
            message << "the diagonal entry of row " << i + 1 << " is " << diagonal
                    << "; write 0 there (or minus the sum of the row's other rates, " << -exit << ")";
            return message.str();
        }
    }
    if (!std::isfinite(model.dt) || model.dt <= 0.0) {
        message << "the exposure time is " << model.dt << " s; it must be a positive number of seconds";
        return message.str();
    }
    return std::nullopt;
}

}  // namespace simulate

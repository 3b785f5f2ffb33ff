// Reading and checking a kinetic model, and its equilibrium.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "simulate/kinetic_model.h"

using simulate::KineticModel;

// An empty result from the parser means success, so each parse is asserted before its output is
// read. The same vector is reused on purpose: rows left from an earlier text would shift rates[2]
// and rates[1][0] and fail the checks.
TEST(SimulateModel, ParsesRateMatrixRowsAndValues) {
    std::vector<std::vector<double>> rates;
    ASSERT_FALSE(simulate::parse_rate_matrix("0,1.0;2.0,0", rates));
    EXPECT_EQ(rates, (std::vector<std::vector<double>>{{0.0, 1.0}, {2.0, 0.0}}));
    ASSERT_FALSE(simulate::parse_rate_matrix(" 0, 0.8 ,0.1 ; 0.1,0,0.6;0.4,0.1,0 ", rates));
    EXPECT_EQ(rates[2], (std::vector<double>{0.4, 0.1, 0.0}));
    // Negative entries are legal at this stage, since a generator-form diagonal needs them;
    // judging signs is left to validate_model. 2e-1 checks exponent notation.
    ASSERT_FALSE(simulate::parse_rate_matrix("-1.5,1.5;2e-1,-0.2", rates));
    EXPECT_EQ(rates[1][0], 0.2);
}

struct BadText {
    const char* text;
    const char* message_part;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of BadText;
// without it a failure would show the parameter's raw bytes.
void PrintTo(const BadText& c, std::ostream* os) { *os << c.text; }

class SimulateBadRates : public testing::TestWithParam<BadText> {};

// The ASSERT guards the dereferences of error below it. Only a fragment of the message is
// compared, so the rest of the wording can change.
TEST_P(SimulateBadRates, IsRejectedWithTheReason) {
    std::vector<std::vector<double>> rates;
    const auto error = simulate::parse_rate_matrix(GetParam().text, rates);
    ASSERT_TRUE(error) << GetParam().text;
    EXPECT_NE(error->find(GetParam().message_part), std::string::npos) << *error;
}

// The first two texts separate ragged rows from equal rows that are not square: 2 rows of 3
// values. The others need each field to be a number from end to end: an empty row, a trailing
// comma and the leftover ".0" of 1.0.0 are all errors.
INSTANTIATE_TEST_SUITE_P(Texts, SimulateBadRates,
                         testing::Values(BadText{"0,1;2", "row 2 has 1"},
                                         BadText{"0,1,2;3,0,1", "every row needs 2 values"},
                                         BadText{"0,x;2,0", "\"x\" is not a number"},
                                         BadText{"0,1;;2,0", "not a number"},
                                         BadText{"0,1,;2,0", "not a number"},
                                         BadText{"0,1.0.0;2,0", "not a number"}),
                         [](const testing::TestParamInfo<BadText>& info) { return "case" + std::to_string(info.index); });

// A valid baseline in which rates[i][j] is the rate from state i to state j, with zeros on the
// diagonal. Its equilibrium is checked below, so changing the rates changes that expectation too.
KineticModel two_state() {
    KineticModel model;
    model.fret = {0.25, 0.75};
    model.rates = {{0.0, 1.0}, {2.0, 0.0}};
    model.dt = 0.1;
    return model;
}

struct BadModel {
    const char* name;
    // Makes the valid model wrong in place; a plain function pointer, so the lambdas in the table
    // cannot capture.
    void (*spoil)(KineticModel&);
    const char* message_part;
};

void PrintTo(const BadModel& c, std::ostream* os) { *os << c.name; }

class SimulateBadModel : public testing::TestWithParam<BadModel> {};

TEST_P(SimulateBadModel, IsRejectedWithTheReason) {
    KineticModel model = two_state();
    GetParam().spoil(model);
    const auto error = simulate::validate_model(model);
    ASSERT_TRUE(error) << GetParam().name;
    EXPECT_NE(error->find(GetParam().message_part), std::string::npos) << *error;
}

// Messages count states and rows from 1, so fret[1] is reported as state 2. Eleven efficiencies
// leave the matrix at 2 by 2, yet the message must name the state count. NAN needs a case of its
// own because it compares false with both limits. For row 1 a diagonal of 0 or -1 would pass; 1
// does not.
INSTANTIATE_TEST_SUITE_P(
    Models, SimulateBadModel,
    testing::Values(
        BadModel{"no states", [](KineticModel& m) { m.fret.clear(); m.rates.clear(); }, "1 to 10 states"},
        BadModel{"eleven states", [](KineticModel& m) { m.fret.assign(11, 0.5); }, "1 to 10 states"},
        BadModel{"efficiency above 1", [](KineticModel& m) { m.fret[1] = 1.2; }, "state 2 is 1.2"},
        BadModel{"efficiency not a number", [](KineticModel& m) { m.fret[0] = NAN; }, "between 0 and 1"},
        BadModel{"matrix too small", [](KineticModel& m) { m.rates.pop_back(); }, "has 1 rows but the model has 2"},
        BadModel{"negative rate", [](KineticModel& m) { m.rates[1][0] = -2.0; }, "from state 2 to state 1 is -2"},
        BadModel{"infinite rate", [](KineticModel& m) { m.rates[0][1] = INFINITY; }, "finite"},
        BadModel{"diagonal neither 0 nor -sum", [](KineticModel& m) { m.rates[0][0] = 1.0; }, "diagonal entry of row 1"},
        BadModel{"zero exposure", [](KineticModel& m) { m.dt = 0.0; }, "positive number of seconds"},
        BadModel{"negative exposure", [](KineticModel& m) { m.dt = -0.1; }, "positive number of seconds"}),
    [](const testing::TestParamInfo<BadModel>& info) { return "case" + std::to_string(info.index); });

// The diagonal may hold minus the sum of its row's other rates, here -1 and -2. The single state
// has no exits and keeps the default dt, which must therefore be valid too.
TEST(SimulateModel, AcceptsGeneratorFormAndSingleState) {
    KineticModel model = two_state();
    model.rates = {{-1.0, 1.0}, {2.0, -2.0}};
    EXPECT_FALSE(simulate::validate_model(model));
    KineticModel single;
    single.fret = {0.4};
    single.rates = {{0.0}};
    EXPECT_FALSE(simulate::validate_model(single));
}

// Equilibria from the closed forms (detailed balance for two states; the matrix-tree formula for
// three: pi_i is proportional to the sum over spanning trees directed into i of their rate products).
TEST(SimulateModel, EquilibriumMatchesClosedForms) {
    // The flows balance when pi_0 * 1 = pi_1 * 2, which gives 2/3 and 1/3.
    const auto pi2 = two_state().equilibrium();
    EXPECT_NEAR(pi2[0], 2.0 / 3.0, 1e-12);
    EXPECT_NEAR(pi2[1], 1.0 / 3.0, 1e-12);

    KineticModel cyclic;
    cyclic.fret = {0.2, 0.5, 0.8};
    cyclic.rates = {{0.0, 0.8, 0.1}, {0.1, 0.0, 0.6}, {0.4, 0.1, 0.0}};
    const auto& k = cyclic.rates;
    // Trees into state 0: both others jump straight to it, 1 goes through 2, or 2 goes through 1.
    // That is 0.04 + 0.24 + 0.01 = 0.29; w1 is 0.41 and w2 0.55, so the shares are 0.232, 0.328
    // and 0.44.
    const double w0 = k[1][0] * k[2][0] + k[1][2] * k[2][0] + k[2][1] * k[1][0];
    const double w1 = k[0][1] * k[2][1] + k[0][2] * k[2][1] + k[2][0] * k[0][1];
    const double w2 = k[0][2] * k[1][2] + k[0][1] * k[1][2] + k[1][0] * k[0][2];
    const double total = w0 + w1 + w2;
    const auto pi3 = cyclic.equilibrium();
    EXPECT_NEAR(pi3[0], w0 / total, 1e-12);
    EXPECT_NEAR(pi3[1], w1 / total, 1e-12);
    EXPECT_NEAR(pi3[2], w2 / total, 1e-12);
}

// With no jumps at all every distribution is stationary, so the even split is a chosen fallback.
// One absorbing state still leaves a unique equilibrium, all of it in that state, and the fallback
// must not replace it.
TEST(SimulateModel, ChainWithoutSingleEquilibriumStartsEvenly) {
    KineticModel model;
    model.fret = {0.2, 0.8};
    model.rates = {{0.0, 0.0}, {0.0, 0.0}};
    EXPECT_EQ(model.equilibrium(), (std::vector<double>{0.5, 0.5}));
    model.rates = {{0.0, 1.0}, {0.0, 0.0}};  // state 2 absorbs
    const auto pi = model.equilibrium();
    EXPECT_NEAR(pi[0], 0.0, 1e-12);
    EXPECT_NEAR(pi[1], 1.0, 1e-12);
}

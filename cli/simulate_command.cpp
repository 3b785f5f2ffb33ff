// `sorvan simulate`: writes traces of a kinetic model whose answer is known, and the answer.
#include <cmath>
#include <cstdint>
#include <iomanip>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "commands.h"
#include "simulate/simulation_files.h"

namespace cli {
namespace {

// CLI11 writes the parsed values straight into these fields, and build_run turns them into a model
// and its options. The initial values are the defaults, and the options that call
// capture_default_str show them in --help, so a default is changed here and nowhere else.
struct SimulateArguments {
    int states = 0;  // 0: taken from --fret, --rates, or the default two-state model
    std::string fret;
    std::string level_of;  // "1,1,2,2": --fret then gives one efficiency per level
    std::string rates;
    double dt = 0.1;
    // With the default dt of 0.1 s this makes traces of 100 s. The default rates give mean stays
    // of 1 s and 0.5 s, so a trace holds roughly 67 round trips between the states.
    int frames = 1000;
    int traces = 100;
    double intensity = 1000.0;
    // A spread on the logarithm: at 0.3, one standard deviation multiplies or divides the
    // intensity by about 1.35.
    double intensity_spread = 0.0;
    std::optional<double> noise;  // default: 9 % of the intensity
    bool shot_noise = false;
    double photons = 0.0;  // > 0: mean photons per frame, Poisson counts, no other noise
    int bin = 1;
    double background = 0.0;
    double bleach = 0.0;
    double acceptor_bleach = 0.0;
    double donor_bleach = 0.0;
    double blink_rate = 0.0;
    double blink_return = 0.0;
    double fret_offset = 0.0;
    double donor_only = 0.0;
    double acceptor_only = 0.0;
    double double_molecule = 0.0;
    // With gamma other than 1 the channels no longer add up to the intensity: I0 1000, E 0.5 and
    // gamma 2 give 500 donor and 1000 acceptor counts.
    double gamma = 1.0;
    double gamma_spread = 0.0;
    double leakage = 0.0;
    bool direct_excitation = false;
    // May be negative: a background of 100 with a drift of -20 ends at 80.
    double drift = 0.0;
    double emccd_gain = 0.0;
    bool no_blur = false;
    // A fixed default, not one drawn from the clock, so repeating a command repeats its files.
    std::uint64_t seed = 1;
    std::string out;
    bool quiet = false;
};

// Replaces the efficiency of each level by the efficiency of each state, for a map "1,1,2,2"
// (states 1 and 2 show level 1). Every level needs a state and an efficiency.
std::optional<std::string> expand_levels(const std::string& text, std::vector<double>& fret) {
    // For "1,1,2,2" with efficiencies 0.3 and 0.75 the result is 0.3, 0.3, 0.75, 0.75. The list
    // fret is replaced only after every check has passed, so an error leaves it as it was.
    std::vector<double> numbers;
    if (auto error = simulate::parse_number_list(text, numbers)) return error;
    if (fret.empty()) return std::string("give the efficiency of each level with --fret");
    std::vector<double> per_state;
    std::vector<bool> used(fret.size(), false);
    for (double number : numbers) {
        // Has to come before the cast to an index, which is undefined for values out of range.
        // Fractions such as 1.5 fail the floor test, and so does NaN, since it is unequal to
        // itself; infinity fails the upper bound.
        if (number != std::floor(number) || number < 1 || number > static_cast<double>(fret.size())) {
            std::ostringstream message;
            message << number << " is not a level 1.." << fret.size() << " (one per --fret value)";
            return message.str();
        }
        // Levels count from 1 on the command line and from 0 in the vector.
        const auto level = static_cast<std::size_t>(number) - 1;
        used[level] = true;
        per_state.push_back(fret[level]);
    }
    // Catches an efficiency that no state uses: two --fret values with the map "1,1" leave level 2
    // unmarked.
    for (std::size_t l = 0; l < used.size(); ++l)
        if (!used[l]) return "level " + std::to_string(l + 1) + " has no state";
    fret = per_state;
    return std::nullopt;
}

// The model and settings the arguments describe, or a message saying what is wrong.
std::optional<std::string> build_run(const SimulateArguments& args, simulate::SimulationRun& run) {
    using simulate::parse_number_list;
    using simulate::parse_rate_matrix;
    // Parsing writes directly into run, so after an error run is partly filled and must not be
    // used; run_simulate returns at once in that case.
    auto& model = run.model;
    if (!args.fret.empty())
        if (auto error = parse_number_list(args.fret, model.fret)) return "--fret: " + *error;
    // Has to run before the states are counted: two efficiencies mapped by "1,1,2,2" become four,
    // and it is this longer list that sets or must match the number of states.
    if (!args.level_of.empty()) {
        if (auto error = expand_levels(args.level_of, model.fret)) return "--level-of: " + *error;
    }
    if (!args.rates.empty())
        if (auto error = parse_rate_matrix(args.rates, model.rates)) return "--rates: " + *error;

    int states = args.states;
    // The efficiencies decide first, then the size of the rate matrix, then the default of 2.
    // Giving --states 0 is the same as leaving it out.
    if (states == 0) states = !model.fret.empty() ? static_cast<int>(model.fret.size())
                              : !model.rates.empty() ? static_cast<int>(model.rates.size()) : 2;
    if (states < 1 || states > simulate::kMaxModelStates)
        return "--states must be 1 to " + std::to_string(simulate::kMaxModelStates) + ", not " +
               std::to_string(states);
    // Built-in values exist only for two states, so --rates with a 2 x 2 matrix works alone, while
    // a 3 x 3 matrix also needs --fret.
    if (model.fret.empty()) {
        if (states != 2) return "--states " + std::to_string(states) + " needs --fret with " +
                                std::to_string(states) + " efficiencies";
        model.fret = {0.25, 0.75};
    }
    // Needed because --states, --fret and --rates can be given together and disagree. After
    // --level-of the count is that of the states, not of the values typed.
    if (static_cast<int>(model.fret.size()) != states)
        return "--fret has " + std::to_string(model.fret.size()) + " values but the model has " +
               std::to_string(states) + " states";
    if (model.rates.empty()) {
        if (states != 2) return "--states " + std::to_string(states) + " needs --rates with a " +
                                std::to_string(states) + " x " + std::to_string(states) + " matrix";
        // Rows are the from-state: state 1 is left at 1 per second and state 2 at 2 per second, so
        // in the long run state 1 holds two thirds of the time.
        model.rates = {{0.0, 1.0}, {2.0, 0.0}};
    }
    if (static_cast<int>(model.rates.size()) != states)
        return "--rates is a " + std::to_string(model.rates.size()) + " x " +
               std::to_string(model.rates.size()) + " matrix but the model has " + std::to_string(states) +
               " states";
    model.dt = args.dt;
    // Runs once efficiencies, rates and dt are all set and the sizes agree, so the model is
    // checked as a whole.
    if (auto error = simulate::validate_model(model)) return *error;

    auto& options = run.options;
    options.frames = args.frames;
    options.intensity = args.intensity;
    options.intensity_spread = args.intensity_spread;
    // The optional tells --noise 0 from no --noise at all: the first gives zero noise, the second
    // a share of the intensity, so the default grows with --intensity.
    options.noise = args.noise ? *args.noise : simulate::kDefaultNoiseShare * args.intensity;
    options.shot_noise = args.shot_noise;
    options.background = args.background;
    options.bleach_lifetime = args.bleach;
    options.acceptor_bleach_lifetime = args.acceptor_bleach;
    options.donor_bleach_lifetime = args.donor_bleach;
    options.blink_rate = args.blink_rate;
    options.blink_return_rate = args.blink_return;
    options.fret_offset_sd = args.fret_offset;
    options.donor_only = args.donor_only;
    options.acceptor_only = args.acceptor_only;
    options.double_molecule = args.double_molecule;
    options.gamma = args.gamma;
    options.gamma_spread = args.gamma_spread;
    options.leakage = args.leakage;
    options.direct_excitation = args.direct_excitation;
    options.drift = args.drift;
    options.emccd_gain = args.emccd_gain;
    // The flag is worded as a negative and turned round here, so blur is on unless it is switched
    // off.
    options.blur = !args.no_blur;
    // Zero stands for "not given". NaN differs from zero and enters the block, where the negated
    // comparison rejects it; a plain test for zero or less would let it through.
    if (args.photons != 0.0) {
        // A photon budget: Poisson counts of the frame's mean efficiency and nothing else.
        if (!(args.photons > 0.0) || !std::isfinite(args.photons))
            return "--photons must be a positive mean number of photons per frame";
        // Comes after the plain assignments above, which would overwrite what it sets, and before
        // validate_options, so that the final settings are the ones checked.
        simulate::use_photon_budget(options, args.photons);
        run.photon_counts = true;
    }
    if (auto error = simulate::validate_options(model, options)) return *error;
    if (args.traces < 1) return "--traces must be 1 or more, not " + std::to_string(args.traces);
    run.traces = args.traces;
    run.seed = args.seed;
    run.bin = args.bin;
    // Comes last because it takes the whole run: the frame count as well as the bin have to be in
    // place.
    if (auto error = simulate::validate_binning(run)) return "--bin: " + *error;
    return std::nullopt;
}

// The summary ends with the rates: the model's and those the simulated traces realise (jumps
// over time spent in the from-state, pooled over all traces), the best any analysis can recover.
void print_summary(const std::string& dir, const simulate::SimulationRun& run,
                   const std::vector<simulate::TraceTruth>& truths) {
    std::cout << "Wrote " << run.traces << " traces of up to " << run.options.frames << " frames (dt "
              << run.model.dt << " s, seed " << run.seed << ") to " << dir << ", the truth to " << dir
              << "/truth.json\n";
    // The frame time grows with the bin: 5 frames of 0.1 s make one of 0.5 s. A bin of 1 means
    // there is no second set to mention.
    if (run.bin > 1)
        std::cout << "and the same traces in frames of " << run.bin * run.model.dt << " s (" << run.bin
                  << " frames summed) to " << dir << "/" << simulate::bin_folder(run.bin) << "\n";
    if (run.options.mixed_spots()) {
        // Indexed by the numeric value of kind, so the order of that enumeration must match the
        // order of the words printed below. A new kind needs a larger array and its own word here.
        int counts[4] = {0, 0, 0, 0};
        for (const auto& truth : truths) ++counts[static_cast<int>(truth.kind)];
        std::cout << "Spots: " << counts[0] << " single, " << counts[1] << " donor-only, " << counts[2]
                  << " acceptor-only, " << counts[3] << " double; the realised rates are those of the single pairs\n";
    }
    const int k = run.model.states();
    // A single state has no transitions, so there is no table to print.
    if (k < 2) return;
    const auto realised = simulate::realised_rates(truths, k);
    std::cout << "Transition      model (s^-1)   realised (s^-1)\n";
    for (int i = 0; i < k; ++i)
        for (int j = 0; j < k; ++j) {
            if (i == j) continue;
            // The label is joined into one string first because setw pads only the next item
            // written: applied to the bare number it would pad "1" and leave "->2" trailing. The
            // alignment, unlike the width, persists, so it is set for both parts of the row.
            std::ostringstream pair;
            pair << i + 1 << "->" << j + 1;
            std::cout << std::left << std::setw(12) << pair.str() << std::right << std::setw(14)
                      << run.model.rates[i][j] << std::setw(18) << realised[i][j] << "\n";
        }
}

// Returns 2 when the arguments do not make a valid run, before anything is written, 1 when writing
// fails, and 0 otherwise. main passes this on as the exit status.
int run_simulate(const SimulateArguments& args) {
    simulate::SimulationRun run;
    if (auto error = build_run(args, run)) {
        std::cerr << "sorvan simulate: " << *error << "\n";
        return 2;
    }
    std::vector<simulate::TraceTruth> truths;
    if (!simulate::write_simulation(args.out, run, std::cerr, &truths)) return 1;
    // Silences the summary only; error messages still go to standard error.
    if (!args.quiet) print_summary(args.out, run, truths);
    return 0;
}

}  // namespace

void add_simulate_command(CLI::App& app, int& exit_code) {
    // Shared because the options refer to its fields and the callback reads them while main
    // parses, long after this function has returned.
    auto args = std::make_shared<SimulateArguments>();
    auto* cmd = app.add_subcommand(
        "simulate",
        "Write FRET traces of a kinetic model whose answer is known, with the answer in truth.json.\n"
        "Without model options: 2 states, E 0.25/0.75, k12 = 1.0 and k21 = 2.0 s^-1.");
    // Shows no captured default, since the 0 in the field only marks that the option was not
    // given.
    cmd->add_option("--states", args->states, "Number of states K, 1..10 (default: from --fret)");
    cmd->add_option("--fret", args->fret, "FRET efficiency of each state, e.g. 0.25,0.75");
    cmd->add_option("--level-of", args->level_of,
                    "The level of each state when states share a FRET level, e.g. 1,1,2,2 with --fret 0.3,0.75: "
                    "states 1 and 2 at 0.3, 3 and 4 at 0.75");
    cmd->add_option("--rates", args->rates,
                    "Rates in s^-1, rows (from-state) separated by ';', e.g. \"0,1.0;2.0,0\"; "
                    "the diagonal is 0 or minus its row's sum");
    cmd->add_option("--dt", args->dt, "Exposure time of one frame, s")->capture_default_str();
    cmd->add_option("--frames", args->frames, "Frames per trace (before bleaching with --bleach)")->capture_default_str();
    cmd->add_option("--traces", args->traces, "Number of traces")->capture_default_str();
    cmd->add_option("--intensity", args->intensity,
                    "Intensity I0, counts: donor + acceptor; with --gamma or --leakage, the donor without FRET")
        ->capture_default_str();
    cmd->add_option("--intensity-spread", args->intensity_spread,
                    "Per-trace spread of I0: standard deviation of ln I0 (0: every trace the same)")
        ->capture_default_str();
    // The default is described in words because it depends on --intensity and is worked out in
    // build_run.
    cmd->add_option("--noise", args->noise,
                    "Gaussian noise per channel and frame, counts (default 9 % of I0: "
                    "a FRET noise of about 0.07)");
    cmd->add_flag("--shot-noise", args->shot_noise, "Poisson-distributed counts in each channel");
    auto* photons = cmd->add_option("--photons", args->photons,
                                    "Photon budget: mean donor + acceptor photons per frame; each channel gets "
                                    "Poisson counts of the frame's mean efficiency, written as whole numbers "
                                    "(no other noise)");
    // Naming options by text works only for those already added, so --photons has to stay below
    // these three. Only options actually given conflict; their defaults do not.
    photons->excludes("--intensity")->excludes("--noise")->excludes("--shot-noise");
    cmd->add_option("--bin", args->bin,
                    "Also write OUT/binK: the same traces with every K frames summed into one (frame time K dt), "
                    "with their own truth.json; --frames must be a multiple of K")
        ->capture_default_str();
    cmd->add_option("--background", args->background, "Counts per frame added to each channel")
        ->capture_default_str();
    cmd->add_option("--drift", args->drift,
                    "Change of the background over --frames frames, counts per frame in each channel: it goes "
                    "linearly from --background to --background + D (D < 0: falls)")
        ->capture_default_str();
    cmd->add_option("--bleach", args->bleach,
                    "Mean time to photobleaching, s; the trace ends at bleaching (0: never)")
        ->capture_default_str();
    cmd->add_option("--acceptor-bleach", args->acceptor_bleach,
                    "Mean time to acceptor bleaching, s; the donor then carries the whole intensity and the "
                    "trace keeps all its frames (0: never)")
        ->capture_default_str();
    cmd->add_option("--donor-bleach", args->donor_bleach,
                    "Mean time to donor bleaching, s; both channels then show background only (0: never)")
        ->capture_default_str();
    cmd->add_option("--blink-rate", args->blink_rate, "Acceptor blinking: rate into the dark state, s^-1 (0: none)")
        ->capture_default_str();
    cmd->add_option("--blink-return", args->blink_return,
                    "Rate back from the acceptor's dark state, s^-1 (1 / the mean dark time)")
        ->capture_default_str();
    cmd->add_option("--fret-offset", args->fret_offset,
                    "Per-molecule shift of every FRET level: standard deviation (0: none)")
        ->capture_default_str();
    cmd->add_option("--donor-only", args->donor_only,
                    "Share of the traces (0..1) from a donor without acceptor: FRET 0, the donor shows everything "
                    "and bleaches in one step")
        ->capture_default_str();
    cmd->add_option("--acceptor-only", args->acceptor_only,
                    "Share of the traces (0..1) from an acceptor without donor: background only under donor "
                    "excitation; Iaa shows it")
        ->capture_default_str();
    cmd->add_option("--double", args->double_molecule,
                    "Share of the traces (0..1) from two independent pairs in one spot, each with its own path, "
                    "intensity and bleaching")
        ->capture_default_str();
    cmd->add_option("--gamma", args->gamma,
                    "Acceptor over donor detection efficiency x quantum yield: donor channel I0 (1 - E), acceptor "
                    "channel gamma I0 E")
        ->capture_default_str();
    cmd->add_option("--gamma-spread", args->gamma_spread,
                    "Per-molecule spread of gamma: standard deviation of ln gamma (0: every molecule the same)")
        ->capture_default_str();
    cmd->add_option("--leakage", args->leakage,
                    "Share (0..1) of the donor channel's signal also detected in the acceptor channel "
                    "(0.05-0.1 is typical)")
        ->capture_default_str();
    cmd->add_flag("--direct-excitation", args->direct_excitation,
                  "Also write the acceptor under its own excitation (Iaa, counts: gamma I0 while it emits) as a "
                  "fourth column, under a header line naming the columns");
    // With a gain of 100, a read noise of 50 counts adds 0.5 photons.
    auto* emccd = cmd->add_option("--emccd-gain", args->emccd_gain,
                                  "EMCCD gain, 1 or more (0: none): Poisson photons multiplied in the register "
                                  "(excess noise factor sqrt 2), written in photons; --noise is read noise after "
                                  "the gain, so it adds --noise / G photons")
                      ->capture_default_str();
    // Stands here, not with the other exclusions, because --emccd-gain did not exist when they
    // were declared. One call is enough: CLI11 records an exclusion on both options.
    photons->excludes(emccd);
    cmd->add_flag("--no-blur", args->no_blur,
                  "A frame shows the state at its start instead of the time-weighted mean FRET");
    cmd->add_option("--seed", args->seed, "Seed of the random numbers; the same seed gives the same files")
        ->capture_default_str();
    // If it is missing, parsing fails before the callback runs, and main turns that into status 2.
    cmd->add_option("--out", args->out, "Folder for traceNNNN.dat and truth.json (created if missing)")
        ->required();
    cmd->add_flag("--quiet", args->quiet, "Print nothing on success");
    cmd->callback([args, &exit_code] { exit_code = run_simulate(*args); });
}

}  // namespace cli

// sorvan._core.simulate: the traces `sorvan simulate` writes, and their truth, in memory.
#include <pybind11/stl.h>

#include <cmath>

#include "arrays.h"
#include "bindings.h"
#include "engine/trace.h"
#include "interruptible.h"
#include "simulate/simulation_files.h"
#include "simulate/trace_simulator.h"

namespace py = pybind11;

namespace sorvan_python {
namespace {

// Turns keyword settings into a checked model and options, simulates the traces in C++ and hands
// back a list of dicts together with a dict of run-wide truth. Control runs one way: model check,
// settings, option check, simulation, then conversion, so bad input raises ValueError before any
// trace is made. Each simulated trace gives up its arrays to numpy once, after its FRET has been
// computed from them, while its truth is copied into plain Python values. For a double spot the
// truth describes the first pair.
py::dict truth_dict(const simulate::TraceTruth& t) {
    py::dict d;
    d["kind"] = simulate::molecule_kind_name(t.kind);
    // States are 0-based in C++ and numbered from 1 here: initial_state 0 is reported as 1. The
    // transitions matrix is still addressed by position, so row 0 belongs to state 1.
    d["initial_state"] = t.initial_state + 1;
    d["frames"] = t.frames;
    d["duration"] = t.duration;
    d["transitions"] = t.transitions;
    d["time_in_state"] = t.time_in_state;
    d["intensity"] = t.intensity;
    d["gamma"] = t.gamma;
    d["fret_offset"] = t.fret_offset;
    // An empty optional becomes None, which keeps "did not bleach or was not simulated" apart from
    // a bleach at 0. Both branches of the conditional need one common type, hence the py::object
    // around the number.
    d["bleach_time"] = t.bleach_time ? py::object(py::float_(*t.bleach_time)) : py::none();
    d["acceptor_bleach_frame"] = t.acceptor_bleach_frame ? py::object(py::int_(*t.acceptor_bleach_frame)) : py::none();
    d["donor_bleach_frame"] = t.donor_bleach_frame ? py::object(py::int_(*t.donor_bleach_frame)) : py::none();
    py::list blinks;
    // Both ends are inclusive frame indices, passed on unchanged: a spell inside frame 12 alone
    // gives (12, 12).
    for (const simulate::DarkSpell& s : t.blinks) blinks.append(py::make_tuple(s.first_frame, s.last_frame));
    d["blinks"] = blinks;
    return d;
}

}  // namespace

void bind_simulate(py::module_& m) {
    m.def(
        "simulate",
        [](const std::vector<double>& fret, const std::vector<std::vector<double>>& rates, double dt, int frames,
           int traces, std::uint64_t seed, const py::dict& settings, const py::object& progress) {
            simulate::KineticModel model;
            model.fret = fret;
            model.rates = rates;
            model.dt = dt;
            // This check has to precede validate_options and simulate_trace, which both take the
            // model as a valid one.
            if (auto error = simulate::validate_model(model)) throw py::value_error(*error);
            simulate::SimulationOptions options;
            options.frames = frames;
            bool photon_counts = false;
            // Kept apart from options.noise so that "not given" can be told from a given 0, which
            // is a valid request for no Gaussian noise.
            std::optional<double> noise;
            for (const auto& [key, value] : settings) {
                const std::string name = py::str(key);
                // None counts as not given, so the option keeps its default and the value is never
                // cast.
                if (value.is_none()) continue;
                // Called only inside the branch that matches, so the boolean settings are not
                // forced through a double first.
                const auto number = [&] { return value.cast<double>(); };
                if (name == "intensity") options.intensity = number();
                else if (name == "intensity_spread") options.intensity_spread = number();
                else if (name == "noise") noise = number();
                else if (name == "shot_noise") options.shot_noise = value.cast<bool>();
                else if (name == "photons") {
                    const double photons = number();
                    // Written as a negation so that NaN, for which every comparison is false, is
                    // refused as well; infinity needs the separate test.
                    if (!(photons > 0.0) || !std::isfinite(photons))
                        throw py::value_error("--photons must be a positive mean number of photons per frame");
                    simulate::use_photon_budget(options, photons);
                    photon_counts = true;
                } else if (name == "background") options.background = number();
                else if (name == "drift") options.drift = number();
                else if (name == "bleach") options.bleach_lifetime = number();
                else if (name == "acceptor_bleach") options.acceptor_bleach_lifetime = number();
                else if (name == "donor_bleach") options.donor_bleach_lifetime = number();
                else if (name == "blink_rate") options.blink_rate = number();
                else if (name == "blink_return") options.blink_return_rate = number();
                else if (name == "fret_offset") options.fret_offset_sd = number();
                else if (name == "donor_only") options.donor_only = number();
                else if (name == "acceptor_only") options.acceptor_only = number();
                else if (name == "double_molecule") options.double_molecule = number();
                else if (name == "gamma") options.gamma = number();
                else if (name == "gamma_spread") options.gamma_spread = number();
                else if (name == "leakage") options.leakage = number();
                else if (name == "direct_excitation") options.direct_excitation = value.cast<bool>();
                else if (name == "emccd_gain") options.emccd_gain = number();
                else if (name == "blur") options.blur = value.cast<bool>();
                else throw py::value_error("simulate: no setting \"" + name + "\"");
            }
            // Decided after the loop because it depends on the final intensity, whatever the order
            // of the keys: an intensity of 500 without a noise setting gives 0.09 * 500 = 45
            // counts. With a photon budget the noise is already settled, so naming one too is an
            // error.
            if (!photon_counts) options.noise = noise ? *noise : simulate::kDefaultNoiseShare * options.intensity;
            else if (noise) throw py::value_error("--photons excludes --noise");
            if (auto error = simulate::validate_options(model, options)) throw py::value_error(*error);
            // Must come before the cast to size_t below, where a negative count would turn into a
            // huge vector size.
            if (traces < 1) throw py::value_error("--traces must be 1 or more, not " + std::to_string(traces));

            // Sized up front so that the loop assigns by index and never reallocates.
            std::vector<simulate::SimulatedTrace> made(static_cast<std::size_t>(traces));
            run_interruptible(
                [&](const std::atomic<bool>& cancel, ProgressSlot& slot) {
                    // Cancellation is looked at between traces, so a trace once begun is finished.
                    // The loop works on C++ values; the Python objects are built after
                    // run_interruptible returns.
                    for (int t = 0; t < traces && !cancel; ++t) {
                        made[t] = simulate::simulate_trace(model, options, seed, static_cast<std::uint64_t>(t));
                        slot.report("simulating", t + 1, traces);
                    }
                },
                progress);
            // Copies, since realised_rates wants all truths in one vector and truth_dict still
            // reads each s.truth below.
            std::vector<simulate::TraceTruth> truths;
            for (const simulate::SimulatedTrace& t : made) truths.push_back(t.truth);
            py::list out;
            for (int t = 0; t < traces; ++t) {
                simulate::SimulatedTrace& s = made[t];
                std::string name = simulate::trace_file_name(t);
                // Drops the extension: index 0 gives "trace0001.dat", whose last dot is at 9,
                // leaving "trace0001".
                name = name.substr(0, name.rfind('.'));
                py::dict d;
                d["name"] = name;
                std::vector<double> fret(s.donor.size());  // as every reader computes it
                // Needs donor and acceptor intact, so it runs before they are moved out below.
                // This is the FRET of the noisy counts; the noiseless one goes out as "true_fret".
                for (std::size_t f = 0; f < fret.size(); ++f) fret[f] = engine::fret_ratio(s.donor[f], s.acceptor[f]);
                d["fret"] = to_numpy(std::move(fret));
                d["donor"] = to_numpy(std::move(s.donor));
                d["acceptor"] = to_numpy(std::move(s.acceptor));
                // The direct channel is empty unless direct_excitation was set, unlike the arrays
                // around it.
                d["acceptor_direct"] = array_or_none(std::move(s.direct));
                d["time"] = to_numpy(std::move(s.time));
                d["true_fret"] = to_numpy(std::move(s.fret));
                d["truth"] = truth_dict(s.truth);
                out.append(d);
            }
            py::dict truth;
            truth["fret"] = model.fret;
            truth["rates"] = model.rates;
            truth["dt"] = model.dt;
            truth["seed"] = seed;
            truth["photon_counts"] = photon_counts;
            // Pooled over the single pairs only: 12 jumps from state 1 to state 2 during 6 s spent
            // in state 1 give 2 per second. A state never visited gives NaN.
            truth["realised_rates"] = simulate::realised_rates(truths, model.states());
            return py::make_tuple(out, truth);
        },
        py::arg("fret"), py::arg("rates"), py::arg("dt"), py::arg("frames"), py::arg("traces"), py::arg("seed"),
        py::arg("settings") = py::dict(), py::arg("progress") = py::none(),
        "Traces of a kinetic model and what really happened in them, as `sorvan simulate` makes them.");
}

}  // namespace sorvan_python

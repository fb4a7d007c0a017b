// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/command_line.h"

#include <unistd.h>

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>

#include "cli/output_file.h"

namespace feldorin::cli {

namespace {

// The options of dump and render, kept as text and converted by the parsers of arguments.h so
// that every bad value gets a message naming it.
struct RunOptions {
    std::string size;
    std::string p;
    std::string seed;
    std::string ops;
};

void AddRunOptions(CLI::App& command, RunOptions& options) {
    command.add_option("--size", options.size, "Lattice size: X cells across, Y down")
        ->type_name("XxY")
        ->required();
    command.add_option("--p", options.p, "Occupation probability, from 0 to 1")
        ->type_name("P")
        ->required();
    command.add_option("--seed", options.seed, "Seed of the random source, 0 to 4294967295")
        ->type_name("S")
        ->required();
    command
        .add_option("--ops", options.ops,
                    "Comma-separated ops applied in order: path (find a new path), disp (run "
                    "the displacement when the largest cluster spans)")
        ->type_name("LIST");
}

RunSettings ToSettings(const RunOptions& options) {
    RunSettings run;
    run.size = ParseSize(options.size);
    run.p = ParseProbability(options.p);
    run.seed = ParseCount(options.seed, "--seed", 0, 4294967295u);
    run.ops = ParseOps(options.ops);
    return run;
}

}  // namespace

Invocation ParseCommandLine(int argc, const char* const* argv) {
    CLI::App app{
        "Site percolation on a square lattice, without a window: exact dumps of the "
        "model, pictures, and sweeps over many samples. Every run takes an explicit "
        "seed; the same arguments give the same output.",
        "feldorin-cli"};
    app.set_version_flag("--version", std::string("feldorin-cli ") + FELDORIN_VERSION);
    app.require_subcommand(1);

    RunOptions dumpOptions;
    CLI::App* dump = app.add_subcommand(
        "dump", "Print the lattice, its colours and the result of every op as one JSON object");
    AddRunOptions(*dump, dumpOptions);

    Invocation invocation;
    RunOptions renderOptions;
    std::string scaleText = "1";
    CLI::App* render = app.add_subcommand(
        "render",
        "Write the picture the window would show as a PNG file: the path drawn when "
        "the last path op succeeded, the displacement when the last disp op did");
    AddRunOptions(*render, renderOptions);
    render->add_flag("--max-cluster", invocation.maxCluster,
                     "Show the largest cluster in green and everything else in black");
    render->add_option("--scale", scaleText, "Pixels per cell along each side")
        ->type_name("N")
        ->capture_default_str();
    std::string renderOutput;
    render->add_option("-o,--output", renderOutput, "The PNG file to write")
        ->type_name("FILE")
        ->required();

    std::string sweepSize, sweepP, samplesText, sweepSeed, sweepOutput, format = "csv";
    std::string threadsText = std::to_string(std::max(1u, std::thread::hardware_concurrency()));
    bool noTiming = false;
    CLI::App* sweep = app.add_subcommand(
        "sweep",
        "Run many samples for each P and report the spanning fraction with its 95 % "
        "Wilson interval, the mean fraction of cells in the largest cluster, the mean "
        "path length and the mean displaced fraction of the largest cluster over the "
        "spanning samples, and the time taken");
    sweep->add_option("--size", sweepSize, "Lattice size: X cells across, Y down")
        ->type_name("XxY")
        ->required();
    sweep
        ->add_option("--p", sweepP,
                     "The probabilities: FROM:TO:STEP, or a comma-separated list of values and "
                     "ranges")
        ->type_name("RANGE")
        ->required();
    sweep->add_option("--samples", samplesText, "Samples per P")->type_name("N")->required();
    sweep->add_option("--seed", sweepSeed, "Sample i of every P is seeded with S + i (modulo 2^32)")
        ->type_name("S")
        ->required();
    sweep->add_option("--threads", threadsText, "Threads; the results do not depend on it")
        ->type_name("T")
        ->capture_default_str();
    sweep->add_option("--format", format, "Output format")
        ->capture_default_str()
        ->check(CLI::IsMember({"csv", "json"}));
    sweep->add_option("-o,--output", sweepOutput, "Write to FILE instead of standard output")
        ->type_name("FILE");
    sweep->add_flag("--no-timing", noTiming,
                    "Leave the seconds column empty (null in JSON), so that equal arguments give "
                    "equal bytes");
    sweep->footer(
        "The seconds column is the measured wall-clock time of each P: it is the one figure that "
        "differs from run to run. All others depend on the arguments only, whatever the threads.");

    // CLI11 would only say that a command is missing.
    if (argc > 1 && argv[1][0] != '-' && argv[1] != dump->get_name() &&
        argv[1] != render->get_name() && argv[1] != sweep->get_name()) {
        throw UsageError(std::string("unknown command '") + argv[1] +
                         "' (expected dump, render or sweep)");
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) {  // --help or --version
            app.exit(e);
            return invocation;
        }
        throw UsageError(e.what());
    }

    if (*dump) {
        invocation.command = Invocation::Command::Dump;
        invocation.run = ToSettings(dumpOptions);
    } else if (*render) {
        invocation.command = Invocation::Command::Render;
        invocation.run = ToSettings(renderOptions);
        invocation.scale = ParseCount(scaleText, "--scale", 1, 65536);
        invocation.output = renderOutput;
    } else if (*sweep) {
        invocation.command = Invocation::Command::Sweep;
        SweepSettings& settings = invocation.sweep;
        settings.size = ParseSize(sweepSize);
        settings.probabilities = ParseProbabilities(sweepP);
        settings.samples = ParseCount(samplesText, "--samples", 1, 4294967295u);
        settings.seed = ParseCount(sweepSeed, "--seed", 0, 4294967295u);
        settings.threads = ParseCount(threadsText, "--threads", 1, 4096);
        settings.progress = isatty(STDERR_FILENO) == 1;
        invocation.json = format == "json";
        invocation.timing = !noTiming;
        invocation.output = sweepOutput;
    }
    return invocation;
}

void Execute(const Invocation& invocation) {
    switch (invocation.command) {
        case Invocation::Command::Exit:
            return;
        case Invocation::Command::Dump:
            WriteStandardOutput(DumpText(invocation.run));
            return;
        case Invocation::Command::Render:
            Render(invocation.run, invocation.maxCluster, invocation.scale, invocation.output);
            return;
        case Invocation::Command::Sweep:
            break;
    }
    auto table = [&](const std::vector<SweepRow>& rows) {
        return invocation.json ? SweepJson(rows, invocation.timing)
                               : SweepCsv(rows, invocation.timing);
    };
    if (invocation.output.empty()) {
        WriteStandardOutput(table(RunSweep(invocation.sweep)));
        return;
    }
    OutputFile file(invocation.output);  // a bad path is refused before the samples run
    const std::string text = table(RunSweep(invocation.sweep));
    if (std::fwrite(text.data(), 1, text.size(), file.Stream()) != text.size()) {
        throw UsageError(file.WriteFailure("write error"));
    }
    file.Commit();
}

}  // namespace feldorin::cli

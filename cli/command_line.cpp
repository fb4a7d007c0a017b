// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/command_line.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "cli/convolve.h"
#include "cli/distributed.h"
#include "cli/limits.h"
#include "cli/output_file.h"
#include "cli/platform.h"
#include "cli/table_job.h"
#include "cli/window_warning.h"
#include "picture/compose_image.h"
#include "picture/compose_reduced.h"

namespace feldorin::cli {

namespace {

// A command added to the app. Its options are kept as text and converted by the parsers of
// arguments.h, so that every bad value gets a message naming it: `job` does that once the
// command line has parsed, for the command that was given.
struct Command {
    // Owned by the root CLI::App in ParseCommandLine, so this pointer is good only while that app
    // lives. It also tells which command was given: an app tests true once it has been parsed.
    CLI::App* app;
    // Holds the command's options through a shared_ptr, because CLI11 keeps references to the
    // option strings and writes into them long after the Add function has returned. Call it only
    // after parsing; before that the strings hold just their defaults. It may throw UsageError for
    // a bad value.
    std::function<Invocation()> job;
};

// What -o does to what it names.
constexpr const char* kReplaced =
    "An existing file is replaced by a new file with its mode and owner (hard links keep the old "
    "content); a symbolic link's target is what gets replaced; a FIFO or a device is written "
    "straight through";

// An argument as a message shows it: cut short when long, so that the message stays one line a
// reader can take in.
std::string Shown(std::string_view arg, std::size_t most = 40) {
    // The limit applies to the kept part, not to the result: an argument of 41 bytes comes out as
    // its first 40 and three dots, 43 in all, while one of exactly 40 is shown whole.
    return arg.size() > most ? std::string(arg.substr(0, most)) + "..." : std::string(arg);
}

// The locale the user writes numbers in, as the C library would take it from the environment:
// LC_ALL, else LC_NUMERIC, else LANG, the first set and not empty. feldorin-cli itself reads
// every number as the C locale writes it, whatever this says.
std::string NumericLocale() {
    // The order is the precedence: a set LC_ALL hides the other two. A variable that is set but
    // empty counts as unset, so the search goes on to the next name.
    for (const char* name : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') {
            return value;
        }
    }
    // An empty name means that no locale was chosen, which LocaleWritesDecimalComma takes as the C
    // locale.
    return {};
}

// The languages whose locales write decimals with a comma, for a locale this system lacks.
constexpr std::string_view kDecimalCommaLanguages[] = {
    "af", "az", "be", "bg", "bs", "ca", "cs", "da", "de", "el", "es", "et", "eu",
    "fi", "fo", "fr", "gl", "hr", "hu", "hy", "id", "is", "it", "ka", "kk", "ky",
    "lt", "lv", "mk", "mn", "nb", "nl", "nn", "no", "pl", "pt", "ro", "ru", "sk",
    "sl", "sq", "sr", "sv", "tg", "tr", "tt", "uk", "uz", "vi"};

// Whether the user's locale writes decimals with a comma: the locale's own radix character where
// the system has the locale, else as its language's locales do.
bool LocaleWritesDecimalComma() {
    // Decides in three steps, from the certain to the approximate: no locale or a C locale writes
    // a point, then the system's own answer counts, and the language table serves only when the
    // system has none.
    const std::string name = NumericLocale();
    if (name.empty() || name == "C" || name == "POSIX" || name.rfind("C.", 0) == 0) {
        // These write a point, so neither the system nor the table is asked. The rfind from
        // position 0 is a prefix test, which takes in names such as C.UTF-8.
        return false;
    }
    // An optional that holds false is an answer too: it ends the search here, even for a language
    // in the table. Only an empty optional falls through.
    if (const std::optional<bool> comma = platform::LocaleWritesDecimalComma(name)) {
        return *comma;
    }
    // Cuts the name at its territory, encoding or modifier: de_DE.UTF-8 and de@euro both give
    // "de". A name with none of these marks is looked up whole, since npos as a length takes
    // everything.
    const std::string_view language = std::string_view(name).substr(0, name.find_first_of("_.@"));
    return std::find(std::begin(kDecimalCommaLanguages), std::end(kDecimalCommaLanguages),
                     language) != std::end(kDecimalCommaLanguages);
}

// --p as a list of values and ranges. A list of nothing but 0s and 1s, from a user whose locale
// writes decimals with a comma, was likely meant as one decimal ("0,5" is refused, "0,1" is not):
// a note says how it was read.
std::vector<double> ProbabilityList(const std::string& text) {
    // Parsed first, so a bad list throws before any note is considered. What follows only chooses
    // whether to print; the values are returned as they were parsed.
    std::vector<double> values = ParseProbabilities(text);
    const bool ends =
        std::all_of(values.begin(), values.end(), [](double p) { return p == 0.0 || p == 1.0; });
    // The comma must be looked for in the text itself, as 0:1:1 also gives the two values 0 and 1
    // without one, and the replacement below needs a comma to replace. The locale is consulted
    // only after the cheap tests have found a suspicious list, and the reporting process alone
    // prints.
    if (values.size() > 1 && ends && text.find(',') != std::string::npos &&
        LocaleWritesDecimalComma() && IsReportingProcess()) {
        std::string read = std::to_string(values.size()) + " values, each 0 or 1";
        std::string instead;
        // Only two values can be one decimal split at its comma: "0,1" is read as the two values 0
        // and 1, and the note suggests (0.1). For "0,1,1" the note just says 3 values, each 0 or
        // 1, and suggests nothing.
        if (values.size() == 2) {
            read = std::string("the two values ") + (values[0] == 0 ? "0" : "1") + " and " +
                   (values[1] == 0 ? "0" : "1");
            std::string point = text;
            point[point.find(',')] = '.';
            instead = " (" + point + ")";
        }
        // Goes to standard error, so that a table written to standard output keeps its bytes.
        std::fprintf(stderr,
                     "feldorin-cli: note: --p '%s' is read as %s: a comma separates values "
                     "whatever the locale, and a decimal takes a point%s\n",
                     Shown(text).c_str(), read.c_str(), instead.c_str());
    }
    return values;
}

// The options of dump and render.
struct RunOptions {
    // All text until ToSettings converts it, the defaults included, so a default passes through
    // the same parser as a value the user typed.
    std::string size;
    std::string p;
    std::string seed;
    std::string ops;
    // Differs from the default of sweep, curve and sizes, which is philox. To make one of their
    // default samples with dump or render, --generator philox has to be given along with --sample.
    std::string generator = "window";
    std::string sample = "0";
    std::string boundary = "open";
};

// What --generator means, for every command.
constexpr const char* kGeneratorHelp =
    "The random generator: philox (Philox4x32-10, counter-based: samples never overlap and any "
    "one can be made alone) or window (the window's own, whose lattices the window draws; one "
    "cycle of 2^32 states, on which the samples of a batch overlap)";

// What --boundary means, for every command.
constexpr const char* kBoundaryHelp =
    "What lies beyond the lattice's edges: open (nothing) or periodic (the torus: the last cell "
    "across touches the first, and so does the last down)";

// CLI11 keeps a reference to `text` and fills it while parsing, so the string must stay at its
// address until then. A command line without the option fails in app.parse, before any job is
// built.
void AddRequired(CLI::App& command, const std::string& name, std::string& text,
                 const std::string& help, const std::string& typeName) {
    command.add_option(name, text, help)->type_name(typeName)->required();
}

void AddSizeOption(CLI::App& command, std::string& size) {
    AddRequired(command, "--size", size, "Lattice size: X cells across, Y down", "XxY");
}

// Registers what dump and render have in common. `options` must already hold its defaults:
// capture_default_str copies the value of that moment into the help text, so a default changed
// later would not show there.
void AddRunOptions(CLI::App& command, RunOptions& options) {
    AddSizeOption(command, options.size);
    AddRequired(command, "--p", options.p, "Occupation probability, from 0 to 1", "P");
    AddRequired(command, "--seed", options.seed,
                "Seed of the random source, 0 to 4294967295 (to 2^64 - 1 with philox)", "S");
    command
        .add_option("--ops", options.ops,
                    "Comma-separated ops applied in order: path (find a new path), disp (run "
                    "the displacement when the largest cluster spans)")
        ->type_name("LIST");
    command.add_option("--generator", options.generator, kGeneratorHelp)
        ->type_name("NAME")
        ->capture_default_str();
    command
        .add_option("--sample", options.sample,
                    "Which sample of the seed to make, as sweep and curve number them (with "
                    "window, the lattice seeded with S + I)")
        ->type_name("I")
        ->capture_default_str();
    command
        .add_option("--boundary", options.boundary,
                    std::string(kBoundaryHelp) +
                        ". The ops need the edges: with periodic, --ops is refused")
        ->type_name("NAME")
        ->capture_default_str();
}

// The ops that need the lattice's edges, refused on the torus before anything is made.
void CheckOpsHaveEdges(const RunSettings& run) {
    // Both values must be set by now, which is why ToSettings calls this last. Open boundaries
    // allow every op, and the torus is fine as long as no op is asked for.
    if (run.boundary == Boundary::Open || run.ops.empty()) {
        return;
    }
    // The message names the first op only: "disp,path" on the torus is refused for disp.
    throw UsageError(run.ops.front() == Op::Path
                         ? "--ops path: a path joins the left edge to the right, and the torus "
                           "(--boundary periodic) has no edges"
                         : "--ops disp: the displacement runs from the left edge to the right, "
                           "and the torus (--boundary periodic) has no edges");
}

// The order of the conversions decides which argument is named when several are bad, as the first
// to throw wins. The generator has to come before the seed, whose range depends on it: 4294967296
// is refused for window and taken for philox.
RunSettings ToSettings(const RunOptions& options) {
    RunSettings run;
    run.size = ParseSize(options.size);
    run.p = ParseProbability(options.p);
    run.generator = ParseGenerator(options.generator);
    run.seed = ParseSeed(options.seed, run.generator);
    run.sample = ParseCount(options.sample, "--sample", kSampleRange);
    run.ops = ParseOps(options.ops);
    run.boundary = ParseBoundary(options.boundary);
    CheckOpsHaveEdges(run);
    return run;
}

// The options live on the heap, shared by this function and the closure it returns. CLI11 refers
// to their strings by address, so a local struct would be gone by the time the line is parsed; the
// shared_ptr also lets the closure be copied into a std::function.
Command AddDump(CLI::App& app) {
    auto options = std::make_shared<RunOptions>();
    CLI::App* dump = app.add_subcommand(
        "dump", "Print the lattice, its colours and the result of every op as one JSON object");
    AddRunOptions(*dump, *options);
    return {dump, [options] { return Invocation(DumpJob{ToSettings(*options)}); }};
}

// A whole number in `range`, the whole text: no sign, no blanks, nothing after it.
bool WholeIn(std::string_view text, CountRange range, std::uint32_t& value) {
    // `value` is meaningful only when this returns true: a number outside the range, or one with
    // text after it, has already been stored by then.
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // from_chars does the strict part: it skips no blanks, takes no plus sign, takes no minus for
    // an unsigned type, and reports a number too large for 32 bits as an error rather than
    // wrapping it. It stops quietly at the first other character, so comparing `stop` with the end
    // is what refuses "12x".
    return !text.empty() && error == std::errc{} && stop == end && value >= range.least &&
           value <= range.most;
}

// --scale N, or 1/N for one pixel for N × N cells: the zooms the window saves its pictures at.
void ParseScale(std::string_view text, RenderJob& job) {
    constexpr CountRange kFraction{1, kMaxReduction};
    std::uint32_t n = 0;
    // The prefix picks both the digits to read and the range they must lie in: "1/8" reads the 8
    // against kFraction, "8" is read against kScaleRange.
    if (text.starts_with("1/") ? WholeIn(text.substr(2), kFraction, n)
                               : WholeIn(text, kScaleRange, n)) {
        const bool reduced = text.starts_with("1/");
        // One of the two factors is always 1, so a picture is either enlarged or reduced, never
        // both: "4" gives scale 4 and reduction 1, "1/4" gives scale 1 and reduction 4. "1/1"
        // comes to the same as "1".
        job.scale = reduced ? 1 : n;
        job.reduction = reduced ? n : 1;
        return;
    }
    throw UsageError("--scale '" + std::string(text) + "': expected a whole number from " +
                     std::to_string(kScaleRange.least) + " to " + std::to_string(kScaleRange.most) +
                     ", or 1/N with N from " + std::to_string(kFraction.least) + " to " +
                     std::to_string(kFraction.most));
}

struct RenderOptions {
    RunOptions run;
    bool maxCluster = false;
    std::string colours = "program";
    bool progress = false;
    std::string scale = "1";
    std::string output;
};

// --colours: true for calm, false for program.
bool ParseCalmColours(const std::string& text) {
    // Checked here rather than by a CLI11 check, so the refusal is a UsageError in the words of
    // the other parsers. After this test anything but calm can only be program.
    if (text != "program" && text != "calm") {
        throw UsageError("--colours '" + text + "': expected program or calm");
    }
    return text == "calm";
}

Command AddRender(CLI::App& app) {
    auto options = std::make_shared<RenderOptions>();
    CLI::App* render = app.add_subcommand(
        "render",
        "Write the picture the window would show as a PNG file: the path drawn when "
        "the last path op succeeded, the displacement when the last disp op did");
    AddRunOptions(*render, options->run);
    render->add_flag("--max-cluster", options->maxCluster,
                     "Show the largest cluster in green and everything else in black");
    render
        ->add_option("--colours", options->colours,
                     "The clusters' colours: program (each label its own, as the window draws "
                     "them) or calm (by the cluster's size, the window's calm colouring)")
        ->type_name("NAME")
        ->capture_default_str();
    render
        ->add_option("--scale", options->scale,
                     "Pixels per cell along each side, or 1/N for one pixel per N x N cells (N up "
                     "to 64): the path first, then the displacement, the largest cluster, the "
                     "first occupied cell. A picture of more than " +
                         std::to_string(kMaxScaledPixels) + " pixels (2^28) is refused")
        ->type_name("N|1/N")
        ->capture_default_str();
    render->add_flag("--progress", options->progress,
                     "Draw the progress bar of the picture's rows on standard error even when it "
                     "is not a terminal; by default only a terminal gets it");
    render
        ->add_option("-o,--output", options->output,
                     std::string("The PNG file to write, - for standard output. ") + kReplaced)
        ->type_name("FILE")
        ->required();
    // Runs after parsing and converts everything before the job exists, so a bad value stops the
    // run with nothing drawn or opened. The lattice's arguments are judged first, then the
    // colours, the scale and the output.
    return {render, [options] {
                RenderJob job;
                job.run = ToSettings(options->run);
                job.maxCluster = options->maxCluster;
                job.calmColours = ParseCalmColours(options->colours);
                ParseScale(options->scale, job);
                // The flag can only add the bar: without it the bar follows the terminal, and no
                // option turns it off on one.
                job.progress = options->progress || platform::IsTerminal(platform::kStandardError);
                // The same words the file's opening would say, but before anything is made.
                if (options->output.empty()) {
                    // required() asks that the option be given, not that its value be non-empty,
                    // so an explicit empty name gets this far. The table commands differ: there an
                    // empty output is the default and stands for standard output.
                    throw UsageError("cannot write '': not a file name");
                }
                job.output = options->output;
                return Invocation(std::move(job));
            }};
}

// The options sweep and curve share: many samples of one size, on threads, written as a table.
struct SampledOptions {
    std::string size;
    std::string p;
    std::string samples;
    std::string seed;
    // Turned into text so that the default goes through ParseCount and its range like a number the
    // user typed, and shows in the help.
    std::string threads = std::to_string(DefaultThreads());
    std::string format = "csv";
    std::string output;
    std::string checkpoint;
    std::string generator = "philox";
    std::string boundary = "open";
    bool progress = false;
};

// What --checkpoint does, for sweep and curve.
constexpr const char* kCheckpoint =
    "Keep finished work in FILE as it finishes; started again with the same arguments and FILE, "
    "the run skips it and prints the same bytes. A FILE of other arguments, another version or "
    "damaged is refused";

// What --progress does, for sweep and curve: under mpirun standard error is never a terminal.
constexpr const char* kProgress =
    "Draw the progress bar on standard error even when it is not a terminal (under mpirun or "
    "srun, say); by default only a terminal gets it";

// The help texts in which the two commands differ.
struct SampledHelp {
    // Passed as a braced list in this order, so a text added or moved here has to be added or
    // moved in each call of AddSampledOptions as well.
    const char* p;
    const char* pType;
    const char* samples;
    const char* seed;
};

// `pRequired` is false for curve alone, where --by-count can take the place of --p. CLI11 then
// accepts a line with neither or with both, and curve's own closure has to refuse them.
void AddSampledOptions(CLI::App& command, SampledOptions& options, const SampledHelp& help,
                       bool pRequired = true) {
    AddSizeOption(command, options.size);
    if (pRequired) {
        AddRequired(command, "--p", options.p, help.p, help.pType);
    } else {
        command.add_option("--p", options.p, help.p)->type_name(help.pType);
    }
    AddRequired(command, "--samples", options.samples, help.samples, "N");
    AddRequired(command, "--seed", options.seed, help.seed, "S");
    command.add_option("--threads", options.threads, "Threads; the results do not depend on it")
        ->type_name("T")
        ->capture_default_str();
    // The membership check fails the parse for any other word, which is why the jobs can compare
    // with "json" alone and take the rest as CSV.
    command.add_option("--format", options.format, "Output format")
        ->capture_default_str()
        ->check(CLI::IsMember({"csv", "json"}));
    command
        .add_option("-o,--output", options.output,
                    std::string("Write to FILE instead of standard output. ") + kReplaced)
        ->type_name("FILE");
    command.add_option("--checkpoint", options.checkpoint, kCheckpoint)->type_name("FILE");
    command.add_flag("--progress", options.progress, kProgress);
    command.add_option("--generator", options.generator, kGeneratorHelp)
        ->type_name("NAME")
        ->capture_default_str();
    command.add_option("--boundary", options.boundary, kBoundaryHelp)
        ->type_name("NAME")
        ->capture_default_str();
}

// What both commands' settings take from the shared options after --size and --p, which each
// parses first, so that the first bad argument named is the one it always was.
template <class Settings>
void ParseSampled(const SampledOptions& options, Settings& settings) {
    settings.samples = ParseCount(options.samples, "--samples", kSamplesRange);
    // Reads settings.generator, so the caller must have set it: the generator decides the largest
    // seed. Called too early, this would judge the seed by the default generator's range.
    settings.seed = ParseSeed(options.seed, settings.generator);
    settings.boundary = ParseBoundary(options.boundary);
    settings.threads = ParseCount(options.threads, "--threads", kThreadsRange);
    settings.progress = options.progress || platform::IsTerminal(platform::kStandardError);
    settings.checkpoint = options.checkpoint;
}

struct SweepOptions {
    SampledOptions sampled;
    bool noTiming = false;
};

// Size, probabilities and generator come before ParseSampled, which needs the generator to judge
// the seed. ProbabilityList may print its note on standard error here, before the remaining
// arguments are judged.
SweepJob ToSweepJob(const SweepOptions& options) {
    SweepJob job;
    job.sweep.size = ParseSize(options.sampled.size);
    job.sweep.probabilities = ProbabilityList(options.sampled.p);
    job.sweep.generator = ParseGenerator(options.sampled.generator);
    ParseSampled(options.sampled, job.sweep);
    job.json = options.sampled.format == "json";
    // The option is worded as a negative and the job as a positive, so the flag is inverted once,
    // here, and the writers of the table only see `timing`.
    job.timing = !options.noTiming;
    job.output = options.sampled.output;
    return job;
}

Command AddSweep(CLI::App& app) {
    auto options = std::make_shared<SweepOptions>();
    CLI::App* sweep = app.add_subcommand(
        "sweep",
        "Run many samples for each P and report the spanning fraction with its 95 % "
        "Wilson interval, the mean fraction of cells in the largest cluster, the mean "
        "path length and the mean displaced fraction of the largest cluster over the "
        "spanning samples, and the time taken; then each mean's standard error and the "
        "probability that a cell is occupied");
    AddSampledOptions(
        *sweep, options->sampled,
        {"The probabilities: FROM:TO:STEP, or a comma-separated list of values and ranges", "RANGE",
         "Samples per P",
         "Seed, 0 to 2^64 - 1: sample i of every P is sample i of S's philox streams (with "
         "window, seeded with S + i modulo 2^32, S below 2^32)"});
    sweep->add_flag("--no-timing", options->noTiming,
                    "Leave the seconds column empty (null in JSON), so that equal arguments give "
                    "equal bytes");
    sweep->footer(
        "The seconds column is the measured wall-clock time of each P: it is the one figure that "
        "differs from run to run. All others depend on the arguments only, whatever the threads.");
    return {sweep, [options] { return Invocation(ToSweepJob(*options)); }};
}

struct CurveOptions {
    SampledOptions sampled;
    std::string byCount;
};

Command AddCurve(CLI::App& app) {
    auto curveOptions = std::make_shared<CurveOptions>();
    // Points into the object curveOptions owns and does not keep it alive. The closure below
    // therefore captures both: the shared_ptr for the lifetime, this pointer for short access.
    SampledOptions* options = &curveOptions->sampled;
    CLI::App* curve = app.add_subcommand(
        "curve",
        "Trace every sample once over all the probabilities at once and report, for each P, "
        "the spanning fractions of the largest cluster and of any cluster with their 95 % "
        "Wilson intervals, the mean fraction of cells in the largest cluster and of its "
        "square, the clusters per cell and the mean size of the other clusters (over the samples "
        "that have one); then each mean's standard error and the probability that a cell is "
        "occupied");
    AddSampledOptions(
        *curve, *options,
        {"The probabilities: FROM:TO:STEP, a comma-separated list of values and "
         "ranges, or all with --generator window (one row for every threshold of its "
         "occupation test, at "
         "the smallest P that gives it)",
         "RANGE|all", "Samples",
         "Seed, 0 to 2^64 - 1: sample i is sample i of S's philox streams, as in sweep (with "
         "window, seeded with S + i modulo 2^32, S below 2^32)"},
        false);
    curve
        ->add_option("--by-count", curveOptions->byCount,
                     "In place of --p: the curve by occupied count (microcanonical), one row for "
                     "every STEP-th count n = 0, STEP, 2 STEP, ... and X*Y last, the cells added "
                     "in the order of their draws (equal draws in storage order); feldorin-cli "
                     "convolve turns it into the curve at any P")
        ->type_name("STEP");
    curve->footer(
        "Each sample's lattices at every P are one growing family (a cell is occupied exactly "
        "when its draw is below the P's threshold), so one pass per sample gives the exact "
        "lattice of every P: spanning, its interval and largest_fraction are a sweep's to the "
        "last digit.");
    // Builds one of three kinds of curve: by occupied count, at every threshold of the window
    // generator, or at a list of probabilities. The generator is parsed early because both the --p
    // all test and ParseSampled depend on it.
    return {curve, [curveOptions, options] {
                CurveJob job;
                CurveSettings& settings = job.curve;
                settings.size = ParseSize(options->size);
                settings.generator = ParseGenerator(options->generator);
                // Equal means both are empty or both are given, and either is an error. Which of
                // the two it was shows in --p: empty, neither was given; otherwise both were.
                if (curveOptions->byCount.empty() == options->p.empty()) {
                    throw UsageError(options->p.empty()
                                         ? "curve: give --p LIST or --by-count STEP"
                                         : "--by-count and --p: give one or the other");
                }
                // A curve by count has no probabilities: the list stays empty and countStep is set
                // instead. Returning here keeps the empty --p away from ProbabilityList.
                if (!curveOptions->byCount.empty()) {
                    settings.countStep =
                        ParseCount(curveOptions->byCount, "--by-count", kCountStepRange);
                    ParseSampled(*options, settings);
                    job.json = options->format == "json";
                    job.output = options->output;
                    return Invocation(std::move(job));
                }
                // "all" is recognised before the list parser, which knows only numbers and ranges.
                // The match is exact, so "all" cannot be one item of a longer list.
                settings.every = options->p == "all";
                // As philox is the default, --p all on its own ends here too; it needs an explicit
                // --generator window.
                if (settings.every && settings.generator == Generator::Philox) {
                    throw UsageError(
                        "--p all: the list of every threshold belongs to the window generator's "
                        "32768 thresholds; with philox P is continuous to 2^-32, so give a list "
                        "or FROM:TO:STEP (or --generator window)");
                }
                settings.probabilities =
                    settings.every ? EveryThresholdProbability() : ProbabilityList(options->p);
                ParseSampled(*options, settings);
                job.json = options->format == "json";
                job.output = options->output;
                return Invocation(std::move(job));
            }};
}

struct SizesOptions {
    SampledOptions sampled;
};

// Keeps the order of ToSweepJob for the same reason: the generator must be set before ParseSampled
// reads the seed. There is no timing choice, as this table has no such option.
SizesJob ToSizesJob(const SizesOptions& options) {
    SizesJob job;
    job.sizes.size = ParseSize(options.sampled.size);
    job.sizes.probabilities = ProbabilityList(options.sampled.p);
    job.sizes.generator = ParseGenerator(options.sampled.generator);
    ParseSampled(options.sampled, job.sizes);
    job.json = options.sampled.format == "json";
    job.output = options.sampled.output;
    return job;
}

Command AddSizes(CLI::App& app) {
    auto options = std::make_shared<SizesOptions>();
    CLI::App* sizes = app.add_subcommand(
        "sizes",
        "Count the clusters of many samples for each P by size, in bins of 2^k to 2^(k+1) - 1 "
        "cells, and report each bin's clusters per cell and n_s (those per cell and per size in "
        "the bin) with its standard error, with every sample's largest cluster and without it");
    AddSampledOptions(
        *sizes, options->sampled,
        {"The probabilities: FROM:TO:STEP, or a comma-separated list of values and ranges", "RANGE",
         "Samples per P",
         "Seed, 0 to 2^64 - 1: sample i of every P is sample i of S's philox streams, as in sweep "
         "(with window, seeded with S + i modulo 2^32, S below 2^32)"});
    sizes->footer(
        "Every P has a row for each bin up to the one of X x Y cells, empty ones included, so the "
        "table's shape depends on the size alone. The largest cluster is the first of the "
        "greatest size of two cells or more; single cells are clusters too.");
    return {sizes, [options] { return Invocation(ToSizesJob(*options)); }};
}

struct ConvolveOptions {
    std::string p;
    std::string input;
    std::string format = "csv";
    std::string output;
    bool derivative = false;
};

Command AddConvolve(CLI::App& app) {
    auto options = std::make_shared<ConvolveOptions>();
    CLI::App* convolve = app.add_subcommand(
        "convolve",
        "Turn a table by the count n of occupied cells (curve --by-count: each mean over the "
        "samples at exactly n of N cells) into the table by P: for each P, p and then every "
        "column but n, each the sum over n of the binomial weights C(N, n) P^n (1 - P)^(N - n) "
        "times its values");
    AddRequired(*convolve, "--p", options->p,
                "The probabilities: FROM:TO:STEP, or a comma-separated list of values and ranges",
                "RANGE");
    // A name without dashes makes this a positional argument for CLI11: the table is given bare,
    // as in "convolve --p 0.5 table.csv".
    convolve
        ->add_option("FILE", options->input,
                     "The table, CSV with a header line or a JSON array of objects (told apart "
                     "by its first character), - for standard input: column n whole, ascending "
                     "and distinct, the last row's n being the N cells")
        ->type_name("FILE")
        ->required();
    convolve->add_option("--format", options->format, "Output format")
        ->capture_default_str()
        ->check(CLI::IsMember({"csv", "json"}));
    convolve
        ->add_option("-o,--output", options->output,
                     std::string("Write to FILE instead of standard output. ") + kReplaced)
        ->type_name("FILE");
    convolve->add_flag("--derivative", options->derivative,
                       "After the columns, <name>_dp for each convolved one: its derivative in P");
    convolve->footer(
        "A column of one and the same whole number on every row (samples, or an error that is 0 "
        "throughout) is written as it is, and has no derivative; a cell is empty where a row "
        "whose weight is not negligible (at least 1e-18 of the largest) has it empty. A table of "
        "every STEP-th n has the weights of its rows normalised to sum 1 (and the derivative is "
        "that of the normalised sum), which is close to the full sum only while STEP is well "
        "below the spread sqrt(N P (1 - P)). A convolved standard error (a _se column) is an "
        "upper bound of the convolved mean's error, not the error: the rows come from the same "
        "samples and are correlated, and by Cauchy-Schwarz the error of the sum is at most the "
        "sum of the weighted errors.");
    // Only the probabilities are judged here. The input is carried as a name and read in Run, so a
    // missing or malformed table is reported after every bad --p.
    return {convolve, [options] {
                ConvolveJob job;
                job.probabilities = ProbabilityList(options->p);
                job.input = options->input;
                job.derivative = options->derivative;
                job.json = options->format == "json";
                job.output = options->output;
                return Invocation(std::move(job));
            }};
}

// Help or version text has already been printed during parsing, so nothing is left to do. The
// overload must exist all the same, as std::visit in Execute needs a Run for every alternative.
void Run(const Printed&) {}

void Run(const DumpJob& job) {
    Dump(job.run, "-");
}

void Run(const RenderJob& job) {
    Render(job.run, job.maxCluster, job.calmColours, job.scale, job.reduction, job.progress,
           job.output);
}

void Run(const SweepJob& job) {
    auto table = [&job](const std::vector<SweepRow>& rows) {
        return job.json ? SweepJson(rows, job.timing, job.sweep.boundary)
                        : SweepCsv(rows, job.timing, job.sweep.boundary);
    };
    // Carries the plan from the first closure to the second, which both hold it by reference. The
    // second is meaningful only after the first has run: until then the settings are defaults, not
    // the user's job.
    SweepSettings settings;
    RunTableJob(
        job.output.empty() ? "-" : job.output,
        [&] { settings = PlanSweep(job.sweep); },  // a job too large is refused before a bad path
        [&] {
            // Every P's samples are the same seeds, so once for the whole sweep.
            WarnOfSharedDraws(settings.generator, settings.seed, settings.samples, settings.size);
            return table(RunSweep(settings));
        });
}

void Run(const CurveJob& job) {
    // Filled by the planning closure and read by the running one, as for a sweep. The writers take
    // the settings as well as the rows, so they must get the planned ones, not job.curve.
    CurveSettings settings;
    RunTableJob(
        job.output.empty() ? "-" : job.output,
        [&] { settings = PlanCurve(job.curve); },  // a job too large is refused before a bad path
        [&] {
            WarnOfSharedDraws(settings.generator, settings.seed, settings.samples, settings.size);
            const std::vector<CurveRow> rows = RunCurve(settings);
            return job.json ? CurveJson(rows, settings) : CurveCsv(rows, settings);
        });
}

void Run(const SizesJob& job) {
    SizesSettings settings;
    RunTableJob(
        job.output.empty() ? "-" : job.output,
        [&] { settings = PlanSizes(job.sizes); },  // a job too large is refused before a bad path
        [&] {
            // Every P's samples are the same seeds, as a sweep's.
            WarnOfSharedDraws(settings.generator, settings.seed, settings.samples, settings.size);
            const std::vector<SizesRow> rows = RunSizes(settings);
            return job.json ? SizesJson(rows) : SizesCsv(rows);
        });
}

void Run(const ConvolveJob& job) {
    // Unlike the sampling jobs, the whole computation happens in the first closure, and the second
    // only turns the finished table into text. Reading and convolving errors thus surface in the
    // planning step.
    NamedTable table;
    RunTableJob(
        job.output.empty() ? "-" : job.output,
        // Cheap, and a file that cannot be convolved is refused before the output is touched.
        [&] { table = Convolve(ReadCountTable(job.input), job.probabilities, job.derivative); },
        [&] { return job.json ? TableJson(table) : TableCsv(table); });
}

// The options the program takes before a command.
bool IsProgramOption(std::string_view arg) {
    return arg == "-h" || arg == "--help" || arg == "--version";
}

// The command the line gave, once it has parsed; empty for none.
std::string CommandGiven(std::span<const Command> commands) {
    // An app converts to true once it has been parsed. This also works after a failed parse, where
    // it lets the message about leftover arguments name the command whose help to read.
    for (const Command& c : commands) {
        if (*c.app) {
            return c.app->get_name();
        }
    }
    return {};
}

// The arguments no option took, in the order given: the first few, each cut short when long, and
// how many there are, so that the message stays one short line however many came.
std::string Unexpected(const std::vector<std::string>& extras, const std::string& command) {
    constexpr std::size_t kShown = 5;
    // Only a single leftover can be called an unknown option; several are counted together,
    // whatever they look like. A lone "-" is an argument, as it is the name for standard input or
    // output.
    const bool option = extras.size() == 1 && extras[0].size() > 1 && extras[0][0] == '-';
    std::string text = option ? "unknown option"
                       : extras.size() == 1
                           ? "unexpected argument"
                           : std::to_string(extras.size()) + " unexpected arguments";
    for (std::size_t k = 0; k < std::min(kShown, extras.size()); ++k) {
        // The colon introduces a list only. One leftover reads "unexpected argument 'x'"; seven
        // read "7 unexpected arguments: 'a' 'b' 'c' 'd' 'e' and 2 more".
        text += (k == 0 && extras.size() > 1 ? ": '" : " '") + Shown(extras[k]) + "'";
    }
    if (extras.size() > kShown) {
        text += " and " + std::to_string(extras.size() - kShown) + " more";
    }
    if (!command.empty()) {
        text += " (feldorin-cli " + command + " --help lists its options)";
    }
    return text;
}

}  // namespace

// Turns the arguments into a job without running it. Mistakes at the first argument are caught by
// hand, CLI11 parses the rest, and then the given command's closure converts the texts. Returns
// Printed when help or version was shown and throws UsageError for a bad line. The app and the
// commands die on return, so the Invocation must own all it holds.
Invocation ParseCommandLine(int argc, const char* const* argv) {
    CLI::App app{
        "Site percolation on a square lattice, without a window: exact dumps of the "
        "model, pictures, sweeps over many samples, curves over every P, curves by the count of "
        "occupied cells turned into curves by P, and the distribution of cluster sizes. Every "
        "run that draws lattices takes an explicit seed; the same arguments give the same "
        "output.",
        "feldorin-cli"};
    const std::string version =
        std::string("feldorin-cli ") + FELDORIN_VERSION + "\nMPI: " + MpiSupport();
    app.set_version_flag("--version", version);
    // On Windows CLI11 would take "/name" for an option: here it is a path, as everywhere.
    app.allow_windows_style_options(false);
    // Exactly one command per line: none, or a second one, is an error of the parse.
    app.require_subcommand(1);
    const Command commands[] = {AddDump(app),  AddRender(app), AddSweep(app),
                                AddCurve(app), AddSizes(app),  AddConvolve(app)};

    // Built from the registered commands, so a new one appears in the messages by itself:
    // "expected dump, render, sweep, curve, sizes or convolve".
    std::string expected = "expected ";
    for (std::size_t k = 0; k < std::size(commands); ++k) {
        expected += (k == 0                        ? ""
                     : k + 1 < std::size(commands) ? ", "
                                                   : " or ") +
                    commands[k].app->get_name();
    }
    // CLI11 would only say that a command is missing.
    const auto named = [&](const Command& c) { return argv[1] == c.app->get_name(); };
    // Only the first argument is judged, because the command has to stand there. An empty argument
    // starts with the terminating zero, not a dash, so it too is reported as an unknown command.
    if (argc > 1 && argv[1][0] != '-' &&
        std::none_of(std::begin(commands), std::end(commands), named)) {
        throw UsageError("unknown command '" + Shown(argv[1]) + "' (" + expected + ")");
    }
    // Catches an option put before its command, such as "--size 8x8 dump", which would otherwise
    // fail with a message that does not say what is out of place.
    if (argc > 1 && argv[1][0] == '-' && !IsProgramOption(argv[1])) {
        throw UsageError("unknown option '" + Shown(argv[1]) + "': a command comes first (" +
                         expected + "), then its options");
    }
    // --version works after the command, as --help does: given to the command named alone, as
    // each flag costs its allocations at every start.
    for (const Command& c : commands) {
        if (argc > 1 && named(c)) {
            c.app->set_version_flag("--version", version);
        }
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // CLI11 reports help and version by throwing too, with exit code 0. app.exit prints the
        // text that was asked for, and Printed tells the caller that no job follows.
        if (e.get_exit_code() == 0) {  // --help or --version
            app.exit(e);
            return Printed{};
        }
        if (dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr) {
            // The argument true makes CLI11 collect leftovers from the subcommands as well; those
            // after the command are kept there, not in the root app.
            throw UsageError(Unexpected(app.remaining(true), CommandGiven(commands)));
        }
        // CLI11's own messages quote values whole.
        const std::string said = Shown(e.what(), 300);
        // The list of commands helps only when none was recognised, as with an empty command line.
        // Once a command has been parsed, the error concerns its options and the message stands
        // alone.
        throw UsageError(app.get_subcommands().empty() ? said + " (" + expected + ")" : said);
    }
    for (const Command& c : commands) {
        if (*c.app) {
            // Outside the try block on purpose of flow: the conversion throws UsageError, which is
            // already worded for the user and goes straight to the caller.
            return c.job();
        }
    }
    return Printed{};  // not reached: require_subcommand(1) refuses a line without a command
}

// The type held by the variant selects the Run overload at compile time, so a new kind of job
// without its own Run does not build. Errors thrown by the job pass through to the caller.
void Execute(const Invocation& invocation) {
    std::visit([](const auto& job) { Run(job); }, invocation);
}

}  // namespace feldorin::cli

// gifkit: command-line tool over the GIF component.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gif/convert/LossyCoding.h"
#include "tools/gifkit/Convert.h"
#include "tools/gifkit/Frames.h"
#include "tools/gifkit/Info.h"
#include "tools/gifkit/Optimize.h"
#include "tools/gifkit/Recode.h"

namespace {

// Picks a subcommand from the first argument and turns the rest of the command line into one call
// of the matching Run function, whose result becomes the exit status. Info, Frames, Recode and
// Optimize scan their arguments from left to right in the same pattern: a help option ends the
// scan at once, known options set local values, and what remains is collected as operands. Their
// Run call comes last, so a bad command line is refused before any work starts. RunConvert is the
// exception: it gets its arguments unparsed, together with the help text.
constexpr int kExitUsage = 2;

// One literal joined from adjacent strings. It spells limits and defaults out as plain numbers
// (levels 0 to 10000, 20 without N, exit status 2), so a change to kMaxLossyLevel,
// kDefaultLossyLevel or kExitUsage needs the same change here.
constexpr const char* kHelp =
    "Usage: gifkit COMMAND [OPTIONS] FILE...\n"
    "\n"
    "Commands:\n"
    "  info [--json] FILE...   Load each GIF file and print what loading found: the\n"
    "                          logical screen, background index, aspect byte, global\n"
    "                          colour count, the version the image requires, and per\n"
    "                          frame its bounds, interlace flag, local colour count,\n"
    "                          transparent index, disposal, delay, user-input flag,\n"
    "                          extensions, whether it is empty and the CRC-32 of its\n"
    "                          colour indices; then every warning, in order.\n"
    "                          --json prints one JSON object per file and line.\n"
    "                          \"-\" as FILE reads standard input.\n"
    "  frames [--composed] [--format png|bmp] FILE OUTDIR\n"
    "                          Write the frames of FILE into OUTDIR (created when\n"
    "                          missing) as frame-000.png, frame-001.png, ...: each\n"
    "                          frame's own pixels at its own size, numbered by frame\n"
    "                          (frames without pixels are skipped). --composed writes\n"
    "                          instead every step of one pass of the animation as it\n"
    "                          is shown on the logical screen, one file per painted\n"
    "                          frame, without waiting for the delays. PNGs keep the\n"
    "                          transparency (RGBA), the screen starting transparent\n"
    "                          as in a browser. --format bmp writes Windows .bmp\n"
    "                          files, composed on the GIF's background colour (white\n"
    "                          without a global colour table). A failed run leaves\n"
    "                          no folder it made.\n"
    "  recode [--encoder lzw|rle] IN OUT\n"
    "                          Load the GIF file IN and write it to OUT with the LZW\n"
    "                          encoder (the default) or the run-length encoder. OUT\n"
    "                          is replaced only by a complete file: when loading or\n"
    "                          saving fails it is left as it was, or not created.\n"
    "                          \"-\" as IN or OUT is standard input or output.\n"
    "  optimize [--trim] [--hide] [--cleanup] [--colormaps] [--smallest-frames]\n"
    "           [--share-colormaps] [--transparent-index] [--keep-full-table]\n"
    "           [--lossy[=N]] [--encoder lzw|rle] IN OUT\n"
    "                          Make the GIF file IN smaller and write it to OUT\n"
    "                          with the LZW encoder (the default) or the run-length\n"
    "                          encoder, keeping what the animation shows and when;\n"
    "                          then print the sizes of IN and OUT in bytes and\n"
    "                          their ratio (on standard error when OUT is not a\n"
    "                          regular file). OUT is never larger than IN: when\n"
    "                          optimising does not pay, IN's bytes are written\n"
    "                          unchanged and the report says so. \"-\" as IN or OUT\n"
    "                          is standard input or output. The steps, all of them\n"
    "                          and every choice below when none is named:\n"
    "    --trim                cut transparent borders off the frames and remove\n"
    "                          frames left without a visible pixel (their time\n"
    "                          goes to the frame shown before them);\n"
    "    --hide                make the pixels transparent that only repeat what\n"
    "                          the frame before left on the screen;\n"
    "    --cleanup             drop transparency and disposal that have no effect,\n"
    "                          and every extension that does not change the\n"
    "                          picture: comments, plain-text extensions,\n"
    "                          application extensions other than the loop count\n"
    "                          (NETSCAPE2.0, ANIMEXTS1.0; XMP data or colour\n"
    "                          profiles, for one, are removed) and extensions of\n"
    "                          unknown kinds; a one-frame image loses its loop\n"
    "                          extension too;\n"
    "    --colormaps           sort every colour table by use and drop the colours\n"
    "                          no pixel uses;\n"
    "    --smallest-frames     with --hide: hide what the screen already shows (not\n"
    "                          only the frame before), and per frame code whichever\n"
    "                          is smallest of the hidden pixels, the frame's own\n"
    "                          pixels, or its own pixels where they continue a run;\n"
    "    --share-colormaps     let a local colour table give way to the global one,\n"
    "                          and a frame of few colours have a narrow table of its\n"
    "                          own, where the frame then codes smaller;\n"
    "    --transparent-index   with --smallest-frames: a frame whose table has no\n"
    "                          room for a transparent colour may still hide pixels,\n"
    "                          with the colour of its table that most of its hidden\n"
    "                          pixels have and none of its kept ones;\n"
    "    --keep-full-table     with the LZW encoder: a frame whose string table\n"
    "                          fills keeps it to its end instead of starting it\n"
    "                          again, where the frame then codes smaller.\n"
    "    --lossy[=N]           let LZW strings take colours close to what the pixels\n"
    "                          show: at level N (0 to 10000, 20 without N) within an\n"
    "                          RGB distance of 3.74 x the cube root of N (10 at 20),\n"
    "                          and print the PSNR of the result; off by default.\n"
    "                          OUT is replaced only by a complete file.\n"
    "  convert [OPTIONS] IN... OUT.gif\n"
    "                          Make a GIF file of pictures (PNG, JPEG, WebP, BMP,\n"
    "                          ICO, GIF), animations (GIF, WebP), videos (whatever\n"
    "                          ffmpeg reads) and folders of pictures (in natural\n"
    "                          order); - is standard input, and - as OUT standard\n"
    "                          output. One picture gives a still image, several an\n"
    "                          animation that loops forever. Alpha under half is\n"
    "                          transparent, the rest opaque in its own colour.\n"
    "    --quality Q           The quality reduction (the default): 1 to 100\n"
    "                          (default 90); pictures of 256 colours or fewer keep\n"
    "                          them exactly.\n"
    "    --colors N            Its palette's size, 2 to 256 (default 256).\n"
    "    --reduce METHOD       quality (the default), or a fixed palette: none,\n"
    "                          windows20, windows-halftone, windows-gray, mono,\n"
    "                          gray, cube216, quantize, quantize-windows.\n"
    "    --dither KIND         With a --reduce palette: none (the default),\n"
    "                          floyd-steinberg, stucki, sierra, jajuni,\n"
    "                          stevenson-arce, burkes.\n"
    "    --bits N              2^N colours for --reduce quantize, N 1 to 8.\n"
    "    --encoder lzw|rle     The compressor (default lzw).\n"
    "    --delay CS            Show every frame CS hundredths of a second (pictures\n"
    "                          default to 10, timed frames keep their own).\n"
    "    --fps R               Frames a second, 0.01 to 50, instead of --delay.\n"
    "    --loop N | --once     Repeat N times (0: forever, the default; a first\n"
    "                          GIF or WebP input's count without --loop), or once.\n"
    "    --width W, --height H, --scale S\n"
    "                          Resize (Lanczos-3), keeping the aspect; both W and\n"
    "                          H: the largest size that fits.\n"
    "    --matte COLOR         Blend partly transparent pixels over #RRGGBB.\n"
    "    --start S, --duration S\n"
    "                          Of a video: seconds to skip, and to take.\n"
    "    --threads N           1: reading, reducing and writing in turn on one\n"
    "                          thread (a video's decoder keeps threads of its\n"
    "                          own); otherwise they overlap (the default). The\n"
    "                          same output either way.\n"
    "                          Options the reduction would not use are refused.\n"
    "                          OUT is written only when every input converted.\n"
    "\n"
    "Options:\n"
    "  -h, --help              Show this help.\n"
    "\n"
    "Exit status: 0 on success, 1 when a file failed to load, or a picture or file\n"
    "could not be written (the error is printed on standard error), 2 for bad usage.\n";

// Returns the exit status so that a caller can report and leave in one statement. Callers often
// pass c_str() of a temporary string, which lives only until the call ends, so the pointer must
// not be kept.
int Usage(const char* problem) {
    // The problem goes in as an argument, not as the format, because it may quote what the user
    // typed: a % in it is printed as it stands.
    std::fprintf(stderr, "gifkit: %s\nTry 'gifkit --help'.\n", problem);
    return kExitUsage;
}

// Matches the two exact spellings only. main uses it for the command word, the subcommands for
// their own arguments.
bool IsHelp(const std::string& arg) { return arg == "-h" || arg == "--help"; }

// Reads the value of --encoder at args[i + 1] into encoder and steps i past
// it; answers what is wrong with it, or nothing.
std::string TakeEncoder(const std::vector<std::string>& args, size_t& i, EncoderKind& encoder) {
    // Checked before i moves, so args[++i] stays in range. Whatever follows is taken as the value,
    // even an option: "--encoder --help" reports an unknown encoder and shows no help.
    if (i + 1 == args.size()) return "--encoder needs lzw or rle";
    const std::string& value = args[++i];
    if (value == "lzw")
        encoder = ekLZW;
    else if (value == "rle")
        encoder = ekRLE;
    else
        return "unknown encoder: " + value;
    // An empty string means success. On the error paths encoder keeps the value it had.
    return {};
}

// No option of this command takes a value, so a plain loop over the arguments is enough; the other
// parsers walk by index because they may have to step over one.
int Info(const std::vector<std::string>& args) {
    bool json = false;
    std::vector<std::string> files;
    // Set by the first "--", after which each argument is an operand: "info -- --json" reads a
    // file named --json. A second "--" is an operand as well.
    bool optionsDone = false;
    for (const std::string& arg : args) {
        // Help wins over files already collected, but not over an earlier unknown option, because
        // the scan returns at the first of either.
        if (!optionsDone && IsHelp(arg)) {
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (!optionsDone && arg == "--json") {
            json = true;
        } else if (!optionsDone && arg == "--") {
            optionsDone = true;
        } else if (!optionsDone && arg.size() > 1 && arg[0] == '-') {
            // The size test lets a lone "-" through as an operand, which stands for standard
            // input.
            return Usage(("unknown option for info: " + arg).c_str());
        } else {
            files.push_back(arg);
        }
    }
    // Tested after the loop, so "info --json" alone is bad usage too.
    if (files.empty()) return Usage("info needs at least one FILE");
    // Files are passed on in the order given, and a name given twice stays in the list twice.
    return RunInfo(files, json);
}

int Frames(const std::vector<std::string>& args) {
    bool composed = false;
    // PNG holds unless --format says otherwise; when the option is repeated, the last one counts.
    TFramesFormat format = TFramesFormat::Png;
    std::vector<std::string> operands;
    bool optionsDone = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!optionsDone && IsHelp(arg)) {
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (!optionsDone && arg == "--composed") {
            composed = true;
        } else if (!optionsDone && arg == "--format") {
            // The bounds test has to come before the increment below. With "--format" as the last
            // argument, i + 1 equals the size and there is no value to read.
            if (i + 1 == args.size()) return Usage("--format needs png or bmp");
            // Moving i here makes the loop continue after the value; otherwise "png" would be
            // collected as an operand and the count below would be wrong.
            const std::string& value = args[++i];
            if (value == "png")
                format = TFramesFormat::Png;
            else if (value == "bmp")
                format = TFramesFormat::Bmp;
            else
                return Usage(("unknown format: " + value).c_str());
        } else if (!optionsDone && arg == "--") {
            optionsDone = true;
        } else if (!optionsDone && arg.size() > 1 && arg[0] == '-') {
            return Usage(("unknown option for frames: " + arg).c_str());
        } else {
            // Operands are told apart by position alone, so options may stand before, between or
            // after them.
            operands.push_back(arg);
        }
    }
    // Exactly two are accepted, which also catches a forgotten folder or a stray extra name before
    // RunFrames is called.
    if (operands.size() != 2) return Usage("frames needs FILE and OUTDIR");
    return RunFrames(operands[0], operands[1], composed, format);
}

int Recode(const std::vector<std::string>& args) {
    // Used when --encoder is absent; it matches the default that the help text promises.
    EncoderKind encoder = ekLZW;
    std::vector<std::string> operands;
    bool optionsDone = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!optionsDone && IsHelp(arg)) {
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (!optionsDone && arg == "--encoder") {
            // TakeEncoder moves i onto the value, and the loop's own increment then passes it. For
            // "--encoder rle a b", i goes from 0 to 1 here and to 2 at the next round, where a is
            // read.
            const std::string problem = TakeEncoder(args, i, encoder);
            if (!problem.empty()) return Usage(problem.c_str());
        } else if (!optionsDone && arg == "--") {
            optionsDone = true;
        } else if (!optionsDone && arg.size() > 1 && arg[0] == '-') {
            return Usage(("unknown option for recode: " + arg).c_str());
        } else {
            operands.push_back(arg);
        }
    }
    if (operands.size() != 2) return Usage("recode needs IN and OUT");
    // The first operand is the source and the second the destination; "-" reaches RunRecode
    // unchanged for either.
    return RunRecode(operands[0], operands[1], encoder);
}

int Optimize(const std::vector<std::string>& args) {
    // Collects the named steps as bits. Zero means that none was named, which is why "optimize
    // --lossy IN OUT" still runs the full default set: --lossy and --encoder do not count as
    // steps.
    OptimizeOptions steps = 0;
    // Encoder and lossy level are written straight into the request, so without their options its
    // own initial values stand.
    TOptimizeRequest request;
    std::vector<std::string> operands;
    bool optionsDone = false;
    // Ties an option's spelling to the bit it switches on.
    struct Step {
        const char* option;
        OptimizeOptions step;
    };
    // A new step that is a plain switch needs a row here and a line in kHelp; the loop below does
    // the rest.
    constexpr Step kSteps[] = {
        {"--trim", optTrimFrames},
        {"--hide", optHideUnchanged},
        {"--cleanup", optCleanUp},
        {"--colormaps", optColorMaps},
        {"--smallest-frames", optSmallestFrames},
        {"--share-colormaps", optShareColorMaps},
        {"--transparent-index", optChooseTransparentIndex},
        {"--keep-full-table", optKeepFullTable},
    };
    // Shared by the exact test and the "--lossy=" prefix test, and its length tells where the
    // level starts.
    const std::string lossy = "--lossy";
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!optionsDone && IsHelp(arg)) {
            std::fputs(kHelp, stdout);
            return 0;
        }
        const Step* named = nullptr;
        // Walks by reference, so that named points into kSteps itself and stays valid after the
        // loop. After "--" nothing matches, and a file may be called --trim.
        for (const Step& step : kSteps)
            if (!optionsDone && arg == step.option) named = &step;
        if (named != nullptr) {
            // Steps add up in any order, and naming one twice changes nothing.
            steps |= named->step;
        } else if (!optionsDone && arg == "--encoder") {
            const std::string problem = TakeEncoder(args, i, request.encoder);
            if (!problem.empty()) return Usage(problem.c_str());
        } else if (!optionsDone && arg == lossy) {
            // The bare option never takes the next argument as its level. "--lossy 30 IN OUT"
            // therefore leaves three operands and is refused; the level must be attached with "=".
            request.lossyDistance = kDefaultLossyLevel;
        } else if (!optionsDone && arg.rfind(lossy + "=", 0) == 0) {
            // Skips the eight characters of "--lossy=", so "--lossy=35" leaves "35".
            const std::string value = arg.substr(lossy.size() + 1);
            char* end = nullptr;
            // end is left at the first character that is not part of the number: for "12x" it
            // points at x, and the test below refuses the value. A number too large for long comes
            // back as the largest long and fails the upper limit.
            const long level = std::strtol(value.c_str(), &end, 10);
            // The empty test is needed on its own: for "--lossy=" strtol gives 0 with end at the
            // terminator, which would otherwise pass as level 0.
            if (value.empty() || *end != '\0' || level < 0 || level > kMaxLossyLevel)
                return Usage(("--lossy needs a level from 0 to " + std::to_string(kMaxLossyLevel) + ": " + value)
                                 .c_str());
            // The range test above makes the narrowing lossless. The level is stored as typed, 35
            // for "--lossy=35"; the cube root that the help describes is not taken here.
            request.lossyDistance = static_cast<int32_t>(level);
        } else if (!optionsDone && arg == "--") {
            optionsDone = true;
        } else if (!optionsDone && arg.size() > 1 && arg[0] == '-') {
            return Usage(("unknown option for optimize: " + arg).c_str());
        } else {
            operands.push_back(arg);
        }
    }
    if (operands.size() != 2) return Usage("optimize needs IN and OUT");
    // Named steps run as they are named; none named runs every step and
    // every better choice.
    request.steps = steps == 0 ? kSmallestOptimizeOptions : steps;
    // By now request.steps holds either just the named bits or the whole default set, never a mix
    // of the two.
    return RunOptimize(operands[0], operands[1], request);
}

}  // namespace

int main(int argc, char** argv) {
    // Leaves out argv[0], so the command is the first element.
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return Usage("missing COMMAND");
    // A copy, not a reference: the erase below shifts the elements, and a reference would then
    // name the first argument after the command.
    const std::string command = args.front();
    args.erase(args.begin());
    // Covers help without a command; after a command, the subcommand looks for it.
    if (IsHelp(command)) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (command == "info") return Info(args);
    if (command == "frames") return Frames(args);
    if (command == "recode") return Recode(args);
    if (command == "optimize") return Optimize(args);
    // The help text is handed over because kHelp is local to this file.
    if (command == "convert") return RunConvert(args, kHelp);
    // Also reached when an option comes before the command: "gifkit --json info a.gif" reports
    // --json as the unknown command.
    return Usage(("unknown command: " + command).c_str());
}

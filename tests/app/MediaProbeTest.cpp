// The probe of a medium that cannot play: media made with ffmpeg now, probed
// while GStreamer's registry here lacks a demuxer or decoder (taken out of the
// registry for the test, as on a machine without its plug-in) or has it ranked
// out of use, and the line that names what is missing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <gst/gst.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/ui/BrowserMedia.h"

namespace {
namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// Head() cuts every file to this many bytes, 1 MiB, so the probe sees the start of a medium and
// not necessarily the whole.
constexpr std::size_t kHeadBytes = 1 << 20;

// The media are made once for the suite, while changes to the registry belong to one test or one
// table case. Remove and RankOut record each change in changed_, and TearDown undoes them, since
// the registry is shared by the whole process.
class MediaProbe : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Returning here leaves folder_ empty, which is the sign by which SetUp skips each test of
        // the fixture.
        if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) return;
        gchar* made = g_dir_make_tmp("korvane-media-probe-XXXXXX", nullptr);
        ASSERT_NE(made, nullptr);
        // Set before the commands run, so that TearDownTestSuite removes the folder even when one
        // of them fails.
        folder_ = made;
        g_free(made);
        const std::string video = " -f lavfi -i testsrc=size=160x120:rate=25";
        const std::string audio = " -f lavfi -i sine=frequency=440:sample_rate=44100";
        const std::string in = " -hide_banner -loglevel error -y";
        const std::string at = folder_.string() + "/";
        // The MP4 is written with +faststart, which moves its index ahead of the media data: the
        // head alone then tells which streams it holds. Of the HLS output only the playlist is
        // probed.
        const std::string commands[] = {
            "ffmpeg" + in + audio + " -t 2 -c:a flac " + at + "flac.mka",
            "ffmpeg" + in + video + audio + " -t 2 -c:v libx264 -pix_fmt yuv420p -c:a aac -movflags +faststart " + at +
                "course.mp4",
            "ffmpeg" + in + video + " -t 4 -c:v libx264 -pix_fmt yuv420p -f hls -hls_time 1 -hls_playlist_type vod " +
                "-hls_segment_filename " + at + "seg-%03d.ts " + at + "stream.m3u8",
        };
        for (const std::string& command : commands) ASSERT_EQ(std::system(command.c_str()), 0) << command;
        std::ofstream(at + "error.html") << "<!DOCTYPE html><html><body><h1>404 Not Found</h1></body></html>\n";
        std::string noise(4096, '\0');
        // A fixed pattern instead of random bytes, so each run probes the same data: it begins
        // 0x00, 0xEF, 0xDE, as 7919 is 239 modulo 256.
        for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 7919 + i / 13) & 0xFF);
        std::ofstream(at + "noise.bin", std::ios::binary) << noise;
        ASSERT_TRUE(gst_init_check(nullptr, nullptr, nullptr));
    }
    static void TearDownTestSuite() {
        if (!folder_.empty()) fs::remove_all(folder_);
    }
    void SetUp() override {
        if (folder_.empty()) GTEST_SKIP() << "ffmpeg is missing (scripts/install-deps.sh installs it)";
    }
    // Also called by hand between the cases of NamesWhatIsMissing, so it must leave nothing behind
    // that a second call would undo again.
    void TearDown() override {
        // Every element taken out or ranked out is put back as it was.
        GstRegistry* registry = gst_registry_get();
        for (auto& [feature, rank] : changed_) {
            // Only a removed element has a negative entry. Zero cannot serve as the mark, because
            // it is a real rank, GST_RANK_NONE.
            if (rank < 0) {
                gst_registry_add_feature(registry, feature);
            } else {
                gst_plugin_feature_set_rank(feature, static_cast<guint>(rank));
            }
            // Drops the reference that Remove or RankOut kept; an element put back is by now held
            // by the registry itself.
            gst_object_unref(feature);
        }
        changed_.clear();
    }

    static std::string Head(const char* name) {
        std::ifstream in(folder_ / name, std::ios::binary);
        std::string head((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (head.size() > kHeadBytes) head.resize(kHeadBytes);
        return head;
    }
    // Takes the element out of the registry (rank -1 in changed_ puts it back).
    // Its plug-in is loaded first: one loaded while its element is out would
    // register a second one of that name.
    void Remove(const char* name) {
        GstPluginFeature* found = gst_registry_lookup_feature(gst_registry_get(), name);
        // An element that is not installed is already in the state the case wants, so nothing is
        // recorded and nothing is put back.
        if (found == nullptr) return;
        // Loading may give another object than the one looked up, so the reference to the first is
        // dropped and the loaded one is removed and kept.
        GstPluginFeature* feature = gst_plugin_feature_load(found);
        gst_object_unref(found);
        if (feature == nullptr) return;
        // The registry gives up its reference here; the one from loading keeps the feature alive
        // in changed_ until TearDown.
        gst_registry_remove_feature(gst_registry_get(), feature);
        changed_.emplace_back(feature, -1);
    }
    // Takes out every decoder here of a format: as a machine without any.
    void RemoveDecodersOf(const char* format) {
        GstCaps* caps = gst_caps_from_string(format);
        // GST_RANK_NONE as the minimum lists decoders of every rank, including those that
        // automatic selection would pass over.
        GList* all = gst_element_factory_list_get_elements(GST_ELEMENT_FACTORY_TYPE_DECODER, GST_RANK_NONE);
        std::vector<std::string> names;
        for (GList* item = all; item != nullptr; item = item->next) {
            auto* factory = GST_ELEMENT_FACTORY(item->data);
            for (const GList* pad = gst_element_factory_get_static_pad_templates(factory); pad != nullptr;
                 pad = pad->next) {
                auto* tmpl = static_cast<GstStaticPadTemplate*>(pad->data);
                GstCaps* takes = gst_static_caps_get(&tmpl->static_caps);
                // Only what an element accepts counts, hence the sink side. Templates that take
                // anything are passed over, as they would match every format: decodebin is such an
                // element. Intersection keeps the fields in play, so "audio/mpeg,
                // mpegversion=(int)4" does not take out a decoder limited to mpegversion 1.
                if (tmpl->direction == GST_PAD_SINK && !gst_caps_is_any(takes) && gst_caps_can_intersect(takes, caps))
                    names.emplace_back(gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory)));
                gst_caps_unref(takes);
            }
        }
        gst_plugin_feature_list_free(all);
        gst_caps_unref(caps);
        // Removal waits until the walk is over and works on copied names. A decoder with two
        // matching templates is named twice; the second Remove finds nothing and returns.
        for (const std::string& name : names) Remove(name.c_str());
    }
    // Unlike Remove, this leaves the element in the registry, so the probe can still find it and
    // say that it is installed. Call it once per element between two TearDowns: a second call
    // would record the lowered rank as the one to restore.
    void RankOut(const char* name) {
        GstPluginFeature* feature = gst_registry_lookup_feature(gst_registry_get(), name);
        if (feature == nullptr) return;
        changed_.emplace_back(feature, static_cast<int>(gst_plugin_feature_get_rank(feature)));
        gst_plugin_feature_set_rank(feature, GST_RANK_NONE);
    }

    static fs::path folder_;
    // Each entry owns a reference to its feature; the number is the former rank, or -1 for a
    // removed one.
    std::vector<std::pair<GstPluginFeature*, int>> changed_;
};
fs::path MediaProbe::folder_;

struct ProbeCase {
    const char* what;
    const char* file;
    const char* contentType;
    std::vector<const char*> removed;
    const char* noDecoderOf;  // every decoder of this format taken out, or none
    std::vector<const char*> rankedOut;
    // Compared at the very start of the answer, while note may stand anywhere in it. Several cases
    // end this text at "(", which leaves the words between the two unchecked.
    const char* says;  // the start of what the probe answers
    const char* note;  // and what it adds
};

TEST_F(MediaProbe, NamesWhatIsMissing) {
    const ProbeCase cases[] = {
        {"FLAC without its decoders' plug-ins", "flac.mka", "audio/x-matroska", {}, "audio/x-flac", {},
         "no decoder for audio/x-flac (", "; Debian's gstreamer1.0-plugins-good brings flacdec)"},
        {"FLAC with its decoders ranked out", "flac.mka", "", {}, nullptr, {"flacdec", "avdec_flac"},
         "no decoder for audio/x-flac (", "; avdec_flac and flacdec are installed but ranked out of use)"},
        {"Matroska without its demuxer", "flac.mka", "", {"matroskademux"}, nullptr, {},
         "no demuxer for audio/x-matroska (", "Debian's gstreamer1.0-plugins-good brings matroskademux)"},
        {"H.264 without its decoders", "course.mp4", "video/mp4", {}, "video/x-h264", {},
         "no decoder for video/x-h264 (", "Debian's gstreamer1.0-libav brings avdec_h264)"},
        {"AAC without its decoders", "course.mp4", "video/mp4", {}, "audio/mpeg, mpegversion=(int)4", {},
         "no decoder for audio/mpeg (", "Debian's gstreamer1.0-libav brings avdec_aac)"},
        {"MP4 without its demuxer", "course.mp4", "video/mp4", {"qtdemux"}, nullptr, {},
         "no demuxer for video/quicktime (", "Debian's gstreamer1.0-plugins-good brings qtdemux)"},
        {"HLS without its demuxers", "stream.m3u8", "application/vnd.apple.mpegurl", {"hlsdemux", "hlsdemux2"},
         nullptr, {},
         "no demuxer for application/x-hls", "Debian's gstreamer1.0-plugins-bad brings hlsdemux)"},
        {"HLS with its demuxer", "stream.m3u8", "", {}, nullptr, {}, "GStreamer here has ",
         "for its format (application/x-hls); the stream's segments were not probed"},
        {"an MP4 with all it needs", "course.mp4", "video/mp4", {}, nullptr, {},
         "GStreamer here has what its format (video/quicktime) needs", ""},
        {"an error page", "error.html", "text/html", {}, nullptr, {},
         "its first bytes are text/html (served as text/html)",
         ", not audio or video"},
        {"bytes of no format", "noise.bin", "application/octet-stream", {}, nullptr, {},
         "GStreamer knows no format of its first bytes (served as application/octet-stream)", ""},
    };
    for (const ProbeCase& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* name : c.removed) Remove(name);
        if (c.noDecoderOf != nullptr) RemoveDecodersOf(c.noDecoderOf);
        for (const char* name : c.rankedOut) RankOut(name);
        const std::string found = ProbeMediaHead(Head(c.file), c.contentType);
        // rfind from position 0 can match only there, so this tests for a prefix.
        EXPECT_EQ(found.rfind(c.says, 0), 0u) << found;
        EXPECT_THAT(found, HasSubstr(c.note));
        // Restores the registry before the next case. The checks above are EXPECTs, which do not
        // leave the loop, so a failed case still gets here.
        TearDown();
    }
}

// Two formats missing at once are both named; one that decodes is not.
TEST_F(MediaProbe, NamesEveryMissingDecoder) {
    RemoveDecodersOf("video/x-h264");
    RemoveDecodersOf("audio/mpeg, mpegversion=(int)4");
    const std::string found = ProbeMediaHead(Head("course.mp4"), "");
    EXPECT_THAT(found, HasSubstr("no decoder for video/x-h264 ("));
    EXPECT_THAT(found, HasSubstr("; no decoder for audio/mpeg ("));
    // The decoders are still out, but without the demuxer the streams inside the MP4 stay unknown,
    // so no decoder may be reported missing.
    Remove("qtdemux");
    EXPECT_THAT(ProbeMediaHead(Head("course.mp4"), ""), Not(HasSubstr("no decoder")));
}

// A plain TEST, as it only builds strings: it runs without ffmpeg too.
TEST(MediaFailureLine, SaysWhatTheProbeFound) {
    EXPECT_EQ(MediaFailureLine("https://a.example/", "https://a.example/x.mka", 4, "no decoder for audio/x-flac"),
              "https://a.example/: the medium https://a.example/x.mka cannot play: no decoder for audio/x-flac");
    // Covers two fallbacks at once: an empty address is shown as "(no address)", and with no probe
    // text a general reason is given.
    EXPECT_THAT(MediaFailureLine("https://a.example/", "", 3), HasSubstr("(no address) cannot play: no GStreamer "
                                                                         "decoder here plays its format"));
    // With code 2 the probe's text is left out even when there is one.
    EXPECT_THAT(MediaFailureLine("p", "m", 2, "ignored"), HasSubstr("cannot play: it could not be loaded"));
}
}  // namespace

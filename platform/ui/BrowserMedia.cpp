/*
 * Finds out why a page's audio or video did not play and writes the reason to stderr. A script in
 * the page's frames hears the media errors, reads the start of a medium in an unplayable format
 * again and posts a message. OnFailure takes it on the main loop and either writes a line at once
 * or queues a ProbeJob. A single worker runs ProbeMediaHead, which names the format from the bytes
 * and puts them through a GStreamer pipeline, and RunProbe passes the finished line back to the
 * main loop. ReportMediaFailuresOf sets this up once per content manager.
 */
#include "platform/ui/BrowserMedia.h"

#include <gst/base/gsttypefindhelper.h>
#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

namespace {
// The script spells this name out in its messageHandlers call, and the signal is connected with it
// as the detail, so all three must change together.
constexpr const char* kHandlerName = "korvaneMediaFailure";
// Script and message handler must be in the same script world, or the script finds no handler to
// post to. In a world of their own they stay out of sight of the page's scripts.
constexpr const char* kWorldName = "korvane-media";
constexpr const char* kWatchedKey = "korvane-media-failures";
// MediaError codes (HTML): 1 aborted, 2 network, 3 decode, 4 source not supported.
constexpr int kMediaErrorNetwork = 2;
// The script tests for this code and the next as the bare numbers 3 and 4; these two are the ones
// that get a medium's bytes read.
constexpr int kMediaErrorDecode = 3;
constexpr int kMediaErrorNotSupported = 4;
// How long the decoding pipeline may take to find what a medium's first bytes need.
constexpr gint64 kProbeMicroseconds = 5 * G_USEC_PER_SEC;
constexpr const char* kDecodersComeWith =
    "GStreamer's decoders come with gstreamer1.0-libav, gstreamer1.0-plugins-good and gstreamer1.0-plugins-bad";

// Errors do not bubble: the capture phase of the document hears them all. A
// format that does not play has its first MiB read again through the page
// (the engine keeps no copy the program could ask for), at most once per
// address and for 16 addresses per document, each read given 10 s.
constexpr const char* kWatchScript = R"JS(
(() => {
const kHeadBytes = 1 << 20, kProbes = 16, kReadMilliseconds = 10000;
const probed = new Set();
const post = message => window.webkit.messageHandlers.korvaneMediaFailure.postMessage(message);
const readHead = async address => {
  const abort = new AbortController();
  const timer = setTimeout(() => abort.abort(), kReadMilliseconds);
  try {
    const response = await fetch(address, {headers: {Range: 'bytes=0-' + (kHeadBytes - 1)}, credentials: 'include',
                                           signal: abort.signal});
    const type = response.headers.get('Content-Type') || '';
    if (!response.ok) return {type, status: response.status};
    const reader = response.body.getReader();
    const parts = [];
    let size = 0;
    while (size < kHeadBytes) {
      const {done, value} = await reader.read();
      if (done) break;
      parts.push(value);
      size += value.length;
    }
    reader.cancel().catch(() => {});
    let text = '';
    for (const part of parts)
      for (let i = 0; i < part.length && text.length < kHeadBytes; i += 0x8000)
        text += String.fromCharCode.apply(null, part.subarray(i, i + 0x8000));
    return {type, head: btoa(text.slice(0, kHeadBytes))};
  } catch (e) {
    const why = abort.signal.aborted ? 'no answer in 10 s' : e.message;
    return {failed: 'its first bytes could not be read (' + why + ')'};
  } finally {
    clearTimeout(timer);
  }
};
document.addEventListener('error', event => {
  const media = event.target;
  if (!(media instanceof HTMLMediaElement) || !media.error) return;
  const message = {page: location.href, medium: media.currentSrc || media.src || '', code: media.error.code};
  if ((message.code != 3 && message.code != 4) || !message.medium) { post(message); return; }
  if (probed.has(message.medium)) {
    post(Object.assign(message, {again: true}));
    return;
  }
  if (probed.size >= kProbes) {
    post(Object.assign(message, {failed: 'the page has more failing media than are probed'}));
    return;
  }
  probed.add(message.medium);
  readHead(message.medium).then(found => post(Object.assign(message, found)));
}, true);
})();
)JS";

// A property that is missing or not a string reads as "", so callers cannot tell it from an empty
// one. OnFailure relies on this, as the messages carry different properties depending on what
// happened.
std::string Property(JSCValue* object, const char* name) {
    JSCValue* value = jsc_value_object_get_property(object, name);
    gchar* text = value != nullptr && jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
    std::string out = text != nullptr ? text : "";
    g_free(text);
    if (value != nullptr) g_object_unref(value);
    return out;
}

// Gives 0 for a missing property or one that is not a number; OnFailure takes a status of 0 as "no
// HTTP error reported".
int NumberProperty(JSCValue* object, const char* name) {
    JSCValue* value = jsc_value_object_get_property(object, name);
    const int out = value != nullptr && jsc_value_is_number(value) ? jsc_value_to_int32(value) : 0;
    if (value != nullptr) g_object_unref(value);
    return out;
}

// ---- the probe -------------------------------------------------------------

// The Debian 12 package that brings a demuxer or decoder for a format, and
// that element. field/value narrow a name that covers several formats.
struct KnownElement {
    // Compared with the name of the first structure in the caps.
    const char* caps;
    // Null when the name alone settles the format; value is then not looked at.
    const char* field;
    int value;
    const char* package;
    const char* element;
};
// Searched from the top, and the first fitting row wins: audio/mpeg with mpegversion 1 gives
// mpg123audiodec, with mpegversion 4 avdec_aac. A format without a row is still reported, just
// without the package. A row also makes ProbeMediaHead accept a format that GStreamer does not
// flag as audio, video or container.
constexpr KnownElement kKnownElements[] = {
    {"video/x-h264", nullptr, 0, "gstreamer1.0-libav", "avdec_h264"},
    {"video/x-h265", nullptr, 0, "gstreamer1.0-libav", "avdec_h265"},
    {"audio/mpeg", "mpegversion", 1, "gstreamer1.0-plugins-good", "mpg123audiodec"},
    {"audio/mpeg", "mpegversion", 2, "gstreamer1.0-libav", "avdec_aac"},
    {"audio/mpeg", "mpegversion", 4, "gstreamer1.0-libav", "avdec_aac"},
    {"audio/x-flac", nullptr, 0, "gstreamer1.0-plugins-good", "flacdec"},
    {"video/x-vp8", nullptr, 0, "gstreamer1.0-plugins-good", "vp8dec"},
    {"video/x-vp9", nullptr, 0, "gstreamer1.0-plugins-good", "vp9dec"},
    {"video/x-av1", nullptr, 0, "gstreamer1.0-plugins-bad", "av1dec"},
    {"audio/x-opus", nullptr, 0, "gstreamer1.0-plugins-base", "opusdec"},
    {"audio/x-vorbis", nullptr, 0, "gstreamer1.0-plugins-base", "vorbisdec"},
    {"video/x-theora", nullptr, 0, "gstreamer1.0-plugins-base", "theoradec"},
    {"video/mpeg", "mpegversion", 4, "gstreamer1.0-libav", "avdec_mpeg4"},
    {"video/mpeg", "mpegversion", 2, "gstreamer1.0-libav", "avdec_mpeg2video"},
    {"audio/x-ac3", nullptr, 0, "gstreamer1.0-libav", "avdec_ac3"},
    {"audio/x-eac3", nullptr, 0, "gstreamer1.0-libav", "avdec_eac3"},
    {"audio/x-wma", nullptr, 0, "gstreamer1.0-libav", "avdec_wmav2"},
    {"video/x-wmv", nullptr, 0, "gstreamer1.0-libav", "avdec_wmv3"},
    {"video/x-matroska", nullptr, 0, "gstreamer1.0-plugins-good", "matroskademux"},
    {"audio/x-matroska", nullptr, 0, "gstreamer1.0-plugins-good", "matroskademux"},
    {"video/webm", nullptr, 0, "gstreamer1.0-plugins-good", "matroskademux"},
    {"audio/webm", nullptr, 0, "gstreamer1.0-plugins-good", "matroskademux"},
    {"video/quicktime", nullptr, 0, "gstreamer1.0-plugins-good", "qtdemux"},
    {"audio/x-m4a", nullptr, 0, "gstreamer1.0-plugins-good", "qtdemux"},
    {"application/ogg", nullptr, 0, "gstreamer1.0-plugins-base", "oggdemux"},
    {"video/mpegts", nullptr, 0, "gstreamer1.0-plugins-bad", "tsdemux"},
    {"application/x-hls", nullptr, 0, "gstreamer1.0-plugins-bad", "hlsdemux"},
    {"application/dash+xml", nullptr, 0, "gstreamer1.0-plugins-bad", "dashdemux"},
    {"audio/x-wav", nullptr, 0, "gstreamer1.0-plugins-good", "wavparse"},
    {"video/x-msvideo", nullptr, 0, "gstreamer1.0-plugins-good", "avidemux"},
    {"video/x-ms-asf", nullptr, 0, "gstreamer1.0-plugins-ugly", "asfdemux"},
};

// unique_ptr does not call its deleter for a null pointer, so there is no null check here or in
// GFree.
struct CapsDeleter {
    void operator()(GstCaps* caps) const { gst_caps_unref(caps); }
};
using CapsPtr = std::unique_ptr<GstCaps, CapsDeleter>;

struct GFree {
    void operator()(gchar* text) const { g_free(text); }
};
using GText = std::unique_ptr<gchar, GFree>;

std::string CapsName(const GstCaps* caps) {
    // Such caps have no first structure to take a name from. For others only the first structure's
    // name is given, without its fields.
    if (caps == nullptr || gst_caps_is_empty(caps) || gst_caps_is_any(caps)) return "(unknown)";
    return gst_structure_get_name(gst_caps_get_structure(caps, 0));
}

// The caps must hold at least one structure, since the first is read without a check.
const KnownElement* KnownFor(const GstCaps* caps) {
    const GstStructure* first = gst_caps_get_structure(caps, 0);
    for (const KnownElement& known : kKnownElements) {
        if (!gst_structure_has_name(first, known.caps)) continue;
        int value = 0;
        // A field that is absent, or is not a plain integer, makes the lookup fail, and the row
        // does not match.
        if (known.field == nullptr || (gst_structure_get_int(first, known.field, &value) && value == known.value))
            return &known;
    }
    return nullptr;
}

bool IsContainer(const GstCaps* caps) {
    return (gst_pb_utils_get_caps_description_flags(caps) & GST_PBUTILS_CAPS_DESCRIPTION_FLAG_CONTAINER) != 0;
}

// Whether factory has a sink pad for caps, not one that takes anything (as
// the decoding bins and network elements have).
bool TakesCaps(GstElementFactory* factory, const GstCaps* caps) {
    for (const GList* item = gst_element_factory_get_static_pad_templates(factory); item != nullptr;
         item = item->next) {
        auto* pad = static_cast<GstStaticPadTemplate*>(item->data);
        if (pad->direction != GST_PAD_SINK) continue;
        // The call returns a reference of its own, which CapsPtr drops at the end of each turn.
        CapsPtr takes{gst_static_caps_get(&pad->static_caps)};
        if (takes != nullptr && !gst_caps_is_any(takes.get()) && gst_caps_can_intersect(takes.get(), caps)) return true;
    }
    return false;
}

// The demuxers or decoders here that take caps, those whose rank lets them be
// used (ranked) or those that it keeps out of automatic use (a
// GST_PLUGIN_FEATURE_RANK of the environment, or a rank of none), joined as
// "a and b".
std::string ElementsFor(const GstCaps* caps, bool demuxer, bool ranked) {
    // The lowest rank is asked for, so that the list also holds the elements kept out of use; the
    // loop then splits it by rank.
    GList* all = gst_element_factory_list_get_elements(
        demuxer ? GST_ELEMENT_FACTORY_TYPE_DEMUXER : GST_ELEMENT_FACTORY_TYPE_DECODER, GST_RANK_NONE);
    std::vector<std::string> names;
    for (GList* item = all; item != nullptr; item = item->next) {
        auto* factory = GST_ELEMENT_FACTORY(item->data);
        // Marginal is the lowest rank that decodebin picks elements from by itself, so anything
        // below it is installed yet passed over.
        const bool usable = gst_plugin_feature_get_rank(GST_PLUGIN_FEATURE(factory)) >= GST_RANK_MARGINAL;
        if (usable == ranked && TakesCaps(factory, caps))
            names.emplace_back(gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory)));
    }
    gst_plugin_feature_list_free(all);
    std::string out;
    // Three names give "a, b and c": nothing goes before the first, a comma before the second, and
    // " and " before the third, where i + 1 reaches the size.
    for (std::size_t i = 0; i < names.size(); ++i)
        out += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    return out;
}

// "no decoder for audio/x-flac (FLAC; Debian's gstreamer1.0-plugins-good brings flacdec)".
std::string MissingElementText(const GstCaps* caps, bool demuxer) {
    std::string out = std::string("no ") + (demuxer ? "demuxer" : "decoder") + " for " + CapsName(caps);
    std::vector<std::string> notes;
    if (GText codec{gst_pb_utils_get_codec_description(caps)}) notes.emplace_back(codec.get());
    // The last argument is false, so these are the elements that are installed but ranked below
    // use. They come before the package hint, because installing a package that is already there
    // would not help.
    const std::string ranked = ElementsFor(caps, demuxer, false);
    const KnownElement* known = KnownFor(caps);
    if (!ranked.empty())
        notes.push_back(ranked + (ranked.find(' ') == std::string::npos ? " is" : " are") +
                        " installed but ranked out of use");
    else if (known != nullptr)
        notes.push_back(std::string("Debian's ") + known->package + " brings " + known->element);
    if (!notes.empty()) {
        out += " (";
        for (std::size_t i = 0; i < notes.size(); ++i) out += (i == 0 ? "" : "; ") + notes[i];
        out += ")";
    }
    return out;
}

// Starts with a space so that it can be appended to a clause as it is; with no type it adds
// nothing.
std::string Served(const std::string& contentType) {
    return contentType.empty() ? std::string() : " (served as " + contentType + ")";
}

bool GStreamerReady() {
    static std::once_flag once;
    static bool ready = false;
    // The result is kept for the life of the process: a start that failed is not tried again, and
    // later probes get the same answer.
    std::call_once(once, [] { ready = gst_init_check(nullptr, nullptr, nullptr) != FALSE; });
    return ready;
}

// Each stream that decodebin exposes goes to a sink that only takes it, so
// that the pipeline can preroll.
void OnPadAdded(GstElement*, GstPad* pad, gpointer data) {
    // Runs on one of the pipeline's streaming threads. The pointer carries no reference; it stays
    // valid because RunPipeline stops those threads before it lets the pipeline go.
    auto* pipeline = static_cast<GstElement*>(data);
    GstElement* sink = gst_element_factory_make("fakesink", nullptr);
    if (sink == nullptr) return;
    // Without sync the sink takes data as it comes instead of waiting for the clock.
    g_object_set(sink, "sync", FALSE, nullptr);
    gst_bin_add(GST_BIN(pipeline), sink);
    GstPad* sinkPad = gst_element_get_static_pad(sink, "sink");
    gst_pad_link(pad, sinkPad);
    gst_object_unref(sinkPad);
    // An element added to a running bin does not take over its state. Left as it is, the sink
    // would accept no data and the pipeline could not preroll.
    gst_element_sync_state_with_parent(sink);
}

// Filled by RunPipeline and read by ProbeMediaHead, which looks at the missing formats and
// elements first, then at finished, then at error. With all of them empty or false, the time ran
// out.
struct PipelineFindings {
    std::vector<CapsPtr> missing;     // the formats a missing-plugin message named, first seen first
    std::vector<std::string> others;  // other missing elements, by their description
    std::string error;                // the pipeline's error, when it had one
    bool finished = false;            // prerolled or reached the end in time
};

void NoteMissing(GstMessage* message, PipelineFindings& found) {
    const GstStructure* s = gst_message_get_structure(message);
    GstCaps* caps = nullptr;
    // The detail is caps when a decoder or demuxer for a format is missing. For other missing
    // things, such as an element asked for by name, it is a string, the lookup fails, and the
    // description below is used instead.
    if (gst_structure_get(s, "detail", GST_TYPE_CAPS, &caps, nullptr) && caps != nullptr) {
        // The lookup handed over a reference. Owning it here frees it on the early return, when a
        // second stream has a format name already noted.
        CapsPtr owned{caps};
        for (const CapsPtr& seen : found.missing)
            if (CapsName(seen.get()) == CapsName(caps)) return;
        found.missing.push_back(std::move(owned));
        return;
    }
    GText description{gst_missing_plugin_message_get_description(message)};
    found.others.emplace_back(description != nullptr ? description.get() : "an element");
}

// Runs the bytes through GStreamer's giostreamsrc ! decodebin until it
// prerolls, fails, ends or the time is up.
std::string RunPipeline(const std::string& head, PipelineFindings& found) {
    // The returned text says why the pipeline could not be built; an empty one means that it ran
    // and that the outcome is in found.
    GstElement* pipeline = gst_pipeline_new("korvane-media-probe");
    GstElement* source = gst_element_factory_make("giostreamsrc", nullptr);
    GstElement* decode = gst_element_factory_make("decodebin", nullptr);
    if (source == nullptr || decode == nullptr) {
        // Not yet added to the pipeline, these are still ours, and releasing the pipeline would
        // not free them.
        if (source != nullptr) gst_object_unref(source);
        if (decode != nullptr) gst_object_unref(decode);
        gst_object_unref(pipeline);
        return "GStreamer's giostreamsrc or decodebin is missing (gstreamer1.0-plugins-base brings them)";
    }
    // The stream gets its own copy of the bytes, which g_free releases with it, so the streaming
    // threads do not depend on the caller's string.
    GInputStream* stream = g_memory_input_stream_new_from_data(g_memdup2(head.data(), head.size()),
                                                               static_cast<gssize>(head.size()), g_free);
    g_object_set(source, "stream", stream, nullptr);
    g_object_unref(stream);
    // The bin takes over both elements, so releasing the pipeline later frees them too. They must
    // share a parent before they can be linked.
    gst_bin_add_many(GST_BIN(pipeline), source, decode, nullptr);
    gst_element_link(source, decode);
    // Connected before the state changes, because decodebin adds its pads only once data flows.
    g_signal_connect(decode, "pad-added", G_CALLBACK(OnPadAdded), pipeline);
    GstBus* bus = gst_element_get_bus(pipeline);
    // Paused is enough: to preroll, the pipeline must choose its decoders and bring a first buffer
    // to the sinks, and nothing is played.
    gst_element_set_state(pipeline, GST_STATE_PAUSED);
    const gint64 deadline = g_get_monotonic_time() + kProbeMicroseconds;
    for (;;) {
        // Worked out anew for each message, so that many of them cannot stretch the limit: if one
        // arrives after 2 s, the next wait lasts at most 3 s.
        const gint64 left = deadline - g_get_monotonic_time();
        if (left <= 0) break;
        GstMessage* message = gst_bus_timed_pop_filtered(
            bus, static_cast<GstClockTime>(left) * GST_USECOND,
            static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_EOS | GST_MESSAGE_ASYNC_DONE |
                                        GST_MESSAGE_ELEMENT));
        if (message == nullptr) break;
        bool done = true;
        switch (GST_MESSAGE_TYPE(message)) {
            case GST_MESSAGE_ELEMENT:
                if (gst_is_missing_plugin_message(message)) NoteMissing(message, found);
                // A missing plugin does not end the loop. A file can lack both its video and its
                // audio decoder, and both should be noted before the final error or preroll
                // message arrives.
                done = false;
                break;
            case GST_MESSAGE_ERROR: {
                GError* error = nullptr;
                gst_message_parse_error(message, &error, nullptr);
                found.error = error != nullptr ? error->message : "an error";
                g_clear_error(&error);
                break;
            }
            default:
                // The filter lets four message types through, so what remains here is the end of
                // the stream or a completed preroll.
                found.finished = true;
        }
        gst_message_unref(message);
        if (done) break;
    }
    // GStreamer requires the null state before the last reference goes. The change also waits for
    // the streaming threads to stop, after which nothing uses found or the pipeline pointer.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(bus);
    gst_object_unref(pipeline);
    return std::string();
}

// ---- reporting off the main loop ----------------------------------------------

struct ProbeJob {
    // Plain copies of what the message held, so that the worker thread has no need to touch a
    // script value.
    std::string page;
    std::string medium;
    int code = 0;
    // The medium's first bytes, already decoded from base64; the script cuts them at 1 MiB.
    std::string head;
    std::string contentType;
};

gboolean WriteLine(gpointer data) {
    std::fprintf(stderr, "korvane-training: %s\n", static_cast<std::string*>(data)->c_str());
    return G_SOURCE_REMOVE;
}

// Called by GLib when the idle source goes, so the string is freed after WriteLine has run, and
// also if the source is removed before that.
void DeleteLine(gpointer data) { delete static_cast<std::string*>(data); }

void RunProbe(gpointer data, gpointer) {
    // Takes back the job that OnFailure released into the pool, so it is freed however this
    // function ends.
    std::unique_ptr<ProbeJob> job{static_cast<ProbeJob*>(data)};
    const std::string probe = ProbeMediaHead(job->head, job->contentType);
    auto* line = new std::string(MediaFailureLine(job->page, job->medium, job->code, probe));
    // Hands the line to the main loop, so that lines from here and those OnFailure writes itself
    // come from the same thread. The string is on the heap because it outlives this function.
    g_idle_add_full(G_PRIORITY_DEFAULT, WriteLine, line, DeleteLine);
}

// One probe at a time: a page of many broken media queues them instead of
// loading the machine.
GThreadPool* Probes() {
    static GThreadPool* pool = g_thread_pool_new(RunProbe, nullptr, 1, FALSE, nullptr);
    return pool;
}

void OnFailure(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
    // Belongs to the result and is not released here, unlike the values fetched from it as
    // properties.
    JSCValue* message = webkit_javascript_result_get_js_value(result);
    if (message == nullptr || !jsc_value_is_object(message)) return;
    auto job = std::make_unique<ProbeJob>();
    job->page = Property(message, "page");
    job->medium = Property(message, "medium");
    job->code = NumberProperty(message, "code");
    job->contentType = Property(message, "type");
    const std::string head = Property(message, "head");
    // Only a read that succeeded brings "head"; refused, failed and repeated reads leave it out,
    // and so do errors of other kinds.
    if (!head.empty()) {
        gsize size = 0;
        guchar* bytes = g_base64_decode(head.c_str(), &size);
        job->head.assign(reinterpret_cast<const char*>(bytes), size);
        g_free(bytes);
    }
    if (job->head.empty()) {
        // Without its bytes nothing names the missing decoder: the line says why
        // and where decoders come from; a medium that failed before on this
        // page points at that line.
        std::string why = Property(message, "failed");
        if (!why.empty()) why += "; " + std::string(kDecodersComeWith);
        // Replaces the text above rather than adding to it: a 404 sent as text/html gives "its
        // address answers HTTP 404 (served as text/html)".
        if (const int status = NumberProperty(message, "status"); status != 0)
            why = "its address answers HTTP " + std::to_string(status) + Served(job->contentType);
        // Read by hand because Property gives "" for anything but a string, and this one is a
        // boolean.
        JSCValue* again = jsc_value_object_get_property(message, "again");
        if (again != nullptr && jsc_value_is_boolean(again) && jsc_value_to_boolean(again))
            why = "as before on this page (the line above names why)";
        if (again != nullptr) g_object_unref(again);
        const std::string line = MediaFailureLine(job->page, job->medium, job->code, why);
        // Written directly, as this already runs on the main loop and there is no probe to wait
        // for.
        std::fprintf(stderr, "korvane-training: %s\n", line.c_str());
        return;
    }
    // From here the job belongs to the pool; RunProbe frees it.
    g_thread_pool_push(Probes(), job.release(), nullptr);
}
}  // namespace

// Returns a clause that MediaFailureLine puts after "cannot play: ". It can block for as long as
// the pipeline is allowed to run, which is why the probing is done on a worker thread.
std::string ProbeMediaHead(const std::string& head, const std::string& contentType) {
    if (head.empty()) return "its first bytes are empty" + Served(contentType);
    if (!GStreamerReady()) return "GStreamer could not be started here to probe it";
    // Judged by the bytes alone; the served type is only quoted in the text, since a server may
    // label a file wrongly.
    CapsPtr format{gst_type_find_helper_for_data(nullptr, reinterpret_cast<const guint8*>(head.data()), head.size(),
                                                 nullptr)};
    if (format == nullptr) return "GStreamer knows no format of its first bytes" + Served(contentType);
    const GstPbUtilsCapsDescriptionFlags kinds = gst_pb_utils_get_caps_description_flags(format.get());
    constexpr int kMedia = GST_PBUTILS_CAPS_DESCRIPTION_FLAG_CONTAINER | GST_PBUTILS_CAPS_DESCRIPTION_FLAG_AUDIO |
                           GST_PBUTILS_CAPS_DESCRIPTION_FLAG_VIDEO;
    // Catches an error page sent in place of the medium: HTML served as video/mp4 gives "its first
    // bytes are text/html (served as video/mp4), not audio or video".
    if ((kinds & kMedia) == 0 && KnownFor(format.get()) == nullptr)
        return "its first bytes are " + CapsName(format.get()) + Served(contentType) + ", not audio or video";
    // An adaptive stream's demuxer fetches its segments by address, which the
    // probe has none of: only the demuxer is looked for.
    if (gst_structure_has_name(gst_caps_get_structure(format.get(), 0), "application/x-hls") ||
        gst_structure_has_name(gst_caps_get_structure(format.get(), 0), "application/dash+xml")) {
        // Both flags are true: demuxers only, and only those ranked high enough to be used. If
        // there is none, MissingElementText looks for those ranked out of use.
        const std::string demuxers = ElementsFor(format.get(), true, true);
        if (demuxers.empty()) return MissingElementText(format.get(), true);
        return "GStreamer here has " + demuxers + " for its format (" + CapsName(format.get()) +
               "); the stream's segments were not probed";
    }
    PipelineFindings found;
    const std::string unprobed = RunPipeline(head, found);
    if (!unprobed.empty()) return unprobed;
    std::string out;
    // A container lacks a demuxer and anything else a decoder, so IsContainer chooses the word.
    // Several findings are joined with "; ".
    for (const CapsPtr& caps : found.missing)
        out += (out.empty() ? "" : "; ") + MissingElementText(caps.get(), IsContainer(caps.get()));
    for (const std::string& other : found.others) out += (out.empty() ? "no " : "; no ") + other;
    // Must come before the test of finished: a file with a playable picture but no decoder for its
    // sound can still preroll, and would otherwise be reported as complete.
    if (!out.empty()) return out;
    if (found.finished)
        return "GStreamer here has what its format (" + CapsName(format.get()) +
               ") needs, so the engine's own playing failed";
    // An error counts only when no missing plugin was named, because a missing one usually causes
    // a general error as well, and that says less.
    if (!found.error.empty())
        return "GStreamer finds its format (" + CapsName(format.get()) + ") but not what is missing: " + found.error;
    return "GStreamer finds its format (" + CapsName(format.get()) + ") but its probe took too long";
}

std::string MediaFailureLine(const std::string& page, const std::string& medium, int errorCode,
                             const std::string& probe) {
    std::string what;
    switch (errorCode) {
        case kMediaErrorNotSupported:
        case kMediaErrorDecode:
            // An empty probe means that no reason was found, so the line falls back to where
            // decoders come from.
            what = probe.empty() ? "no GStreamer decoder here plays its format (" + std::string(kDecodersComeWith) + ")"
                                 : probe;
            break;
        case kMediaErrorNetwork:
            // The probe text is left out here and in the default case, since the script reads no
            // bytes for these codes. Code 2 without an address gives "(no address) cannot play: it
            // could not be loaded" after the page.
            what = "it could not be loaded";
            break;
        default:
            what = "its playing failed (media error " + std::to_string(errorCode) + ")";
    }
    return page + ": the medium " + (medium.empty() ? std::string("(no address)") : medium) + " cannot play: " + what;
}

void ReportMediaFailuresOf(WebKitWebView* view) {
    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
    // Views can share a content manager. A second handler and script on the same one would report
    // each failure twice, so the mark set below ends later calls here.
    if (manager == nullptr || g_object_get_data(G_OBJECT(manager), kWatchedKey) != nullptr) return;
    g_object_set_data(G_OBJECT(manager), kWatchedKey, GINT_TO_POINTER(1));
    // Connected before the handler is registered, so that no message can arrive with nobody
    // listening.
    g_signal_connect(manager, (std::string("script-message-received::") + kHandlerName).c_str(),
                     G_CALLBACK(OnFailure), nullptr);
    webkit_user_content_manager_register_script_message_handler_in_world(manager, kHandlerName, kWorldName);
    WebKitUserScript* script =
        webkit_user_script_new_for_world(kWatchScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kWorldName, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    // The content manager holds its own reference to the script.
    webkit_user_script_unref(script);
}

// The GIF component, the one header a user of the component includes: the
// image object (TGIFImage) with its settings and draw flags, the object model
// of frames, colour tables and extensions, the reading and drawing limits, and
// the conversion and writing machinery. It brings along the platform classes
// they use (TBitmap, TCanvas, TIcon, TMetafile, streams, TThread,
// CheckSynchronize).
//
// Threads: separate images may be used on separate threads at once. One image
// may be read, composed (ComposeFrame, TGIFComposedFrames), drawn still and
// copied into bitmaps by several threads at once while no thread changes it;
// what is built on first use is built under its FrameCacheLock. Animations
// are played on the main thread (the process's first): painter threads hand
// their painting steps and events to it. Under the platform's application
// object (TApplication) its GTK main loop runs them; any other host calls
// CheckSynchronize regularly, or installs a wake hook (SetWakeMainThreadHook)
// that makes its own loop call it.
#pragma once

#include "gif/convert/AnimationReducer.h"
#include "gif/convert/ColorQuantizer.h"
#include "gif/convert/ColorReduction.h"
#include "gif/convert/GIFEncoder.h"
#include "gif/convert/GIFImport.h"
#include "gif/convert/GIFWriter.h"
#include "gif/convert/LZWEncoder.h"
#include "gif/convert/LossyCoding.h"
#include "gif/convert/OctreeNode.h"
#include "gif/convert/Palettes.h"
#include "gif/convert/QualityReduction.h"
#include "gif/convert/RLEEncoder.h"
#include "gif/image/DrawingLimits.h"
#include "gif/image/GIFComposedFrames.h"
#include "gif/image/GIFImage.h"
#include "gif/image/GIFImageSettings.h"
#include "gif/image/GIFPainter.h"
#include "gif/model/GIFAppExtNSLoop.h"
#include "gif/model/GIFApplicationExtension.h"
#include "gif/model/GIFBlock.h"
#include "gif/model/GIFColorMap.h"
#include "gif/model/GIFCommentExtension.h"
#include "gif/model/GIFExtension.h"
#include "gif/model/GIFExtensionList.h"
#include "gif/model/GIFExtensionRegistry.h"
#include "gif/model/GIFGlobalColorMap.h"
#include "gif/model/GIFGraphicControlExtension.h"
#include "gif/model/GIFHeader.h"
#include "gif/model/GIFImageList.h"
#include "gif/model/GIFItem.h"
#include "gif/model/GIFLimits.h"
#include "gif/model/GIFList.h"
#include "gif/model/GIFLocalColorMap.h"
#include "gif/model/GIFStream.h"
#include "gif/model/GIFSubImage.h"
#include "gif/model/GIFTextExtension.h"
#include "gif/model/GIFTrailer.h"
#include "gif/model/GIFTypes.h"
#include "gif/model/GIFUnknownAppExtension.h"
#include "gif/model/GIFUnknownExtension.h"
// The pictures that Assign and AddFrame convert, and the canvas Draw paints on.
#include "platform/vcl/Bitmap.h"
#include "platform/vcl/Canvas.h"
#include "platform/vcl/Icon.h"
#include "platform/vcl/Metafile.h"
#include "platform/vcl/MetafileCanvas.h"

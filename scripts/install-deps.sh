#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, when any is missing.
# Non-interactive; uses sudo when not run as root. Safe to run repeatedly.
set -euo pipefail

packages=(
  g++ cmake ninja-build make pkg-config
  libgtest-dev libgmock-dev
  # gifkit: PNG output of its frames command, CRC-32 of the frames in its info.
  libpng-dev libdeflate-dev
  # The picture classes of JPEG (libjpeg-turbo) and WebP; gifkit convert's video input (ffmpeg's libraries).
  libjpeg62-turbo-dev libwebp-dev libavformat-dev libavcodec-dev libswscale-dev libavutil-dev
  # The UI layer and its tests on a virtual display; a font with the Chinese captions.
  libgtk-3-dev libwebkit2gtk-4.1-dev xvfb xauth xdotool fonts-wqy-microhei
  # The browser's check of its cookie store before WebKit opens it.
  libsqlite3-dev
  # The window manager the UI, program and end-to-end tests run under, xprop that waits for it, and
  # wmctrl with which the end-to-end test maximises, fullscreens and closes the window as a user would.
  openbox x11-utils wmctrl
  # GL on that display (GLX and EGL with Mesa's software rasteriser), so that the browser draws as with a GPU and
  # shows a fullscreen video's frames.
  libgl1-mesa-dri libglx-mesa0 libegl-mesa0
  # Video in the browser's pages (WebM, VP8) and its frames through GL.
  gstreamer1.0-plugins-good gstreamer1.0-gl
  # Course media: H.264/AAC MP4 through libav, HLS, WebVTT and the fake sinks of the engine's media tests
  # (plugins-bad), and gst-inspect-1.0 with which the trainee's-day test checks that the decoders are there.
  gstreamer1.0-plugins-base gstreamer1.0-libav gstreamer1.0-plugins-bad gstreamer1.0-tools
  # The program's probe of a medium that cannot play (GStreamer's type finding, its decoders and demuxers).
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev
  # make package and its test: dpkg-deb, dpkg-shlibdeps and strip; the desktop entry's check.
  dpkg-dev binutils desktop-file-utils
  # The trainee's-day test makes its course videos, audio and HLS streams at test time, and runs a session
  # bus with a desktop notification server of its own (Debian's Python with GObject introspection).
  ffmpeg dbus-daemon python3-gi gir1.2-glib-2.0
  # Test oracles and peers only (never linked into the product).
  libgif-dev imagemagick gifsicle python3-pil xclip
  # The converter benchmark: ffmpeg makes the clips and is a peer (npm, which brings gifski into the build
  # folder, is added below only where no npm is installed: a Node.js from elsewhere brings its own).
  ffmpeg
  # The browser tests' HTTPS server and the end-to-end test's stand-in for the service: certificates, the proxy.
  openssl python3
  # make bench: stb_image as the second decoding peer, zlib for the giflib program's CRC.
  libstb-dev zlib1g-dev
  # make fuzz: clang with its libFuzzer and sanitizer runtimes.
  clang libclang-rt-14-dev
)
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing missing packages: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo -n"
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"

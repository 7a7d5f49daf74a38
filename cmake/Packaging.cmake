# The Debian package: `cpack -G DEB` in the build directory (after building)
# makes kelvara_<version>_<arch>.deb from the install rules: the program and
# the FFmpeg module it loads on first use (<libdir>/kelvara/kelvara-ffmpeg.so).
# The runtime libraries in Depends come from dpkg-shlibdeps (dpkg-dev), which
# reads both, so FFmpeg's libraries (libavformat59, libavcodec59,
# libavutil57) are named for the module although the program links none of
# them (tests/packaging/check-debian-package.sh checks both); the MIDI player
# needs a General MIDI sound font at /usr/share/sounds/sf2/default-GM.sf2,
# which either of the two packages below provides.
# The copyright file, manual page and changelog come from data/, which also
# sets KELVARA_PACKAGE_MAINTAINER and KELVARA_PROJECT_URL.

set(CPACK_PACKAGE_NAME kelvara)
set(CPACK_PACKAGE_VENDOR "Kelvara")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "audio player with a live spectrum visualiser")
set(CPACK_PACKAGE_CONTACT "${KELVARA_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)

set(CPACK_DEBIAN_PACKAGE_NAME kelvara)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KELVARA_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
if(KELVARA_PROJECT_URL)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${KELVARA_PROJECT_URL}")
endif()
# The first line of the field is the summary above; this is the rest.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Kelvara is a small one-window desktop program that plays audio files and
shows their frequency content live: a 512-bar spectrum with falling peak
dots, on a logarithmic or a linear scale, beside a time graph that grows by
one column per frame.
.
It plays sample streams (MP3, WAV, FLAC, Ogg, AAC and ALAC in MP4, WMA,
WebM and Matroska, WavPack, Musepack, TTA, Monkey's Audio, AC-3, DTS,
Speex and more), tracker modules (MOD, S3M, XM, IT and the rest libopenmpt
reads, zipped ones too) and MIDI files, and sends its sound to the
desktop's sound server through the PulseAudio protocol (PipeWire serves it
too).")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "timgm6mb-soundfont | fluid-soundfont-gm")
# Qt's Wayland platform, so that a Wayland session runs the program
# natively; without it Qt runs it on XWayland.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")

include(CPack)

# Sourced after wineprefix.sh: runs the 32-bit release build under Wine.
# Where the kernel cannot run 32-bit code, Debian's 32-bit Wine loader runs
# under qemu's user-mode emulator while the native wineserver serves it, and
# each start takes a minute or two. PENU_WINE32_EMULATE=1 emulates even where
# the kernel could run it.
#
# prepare_wine32_prefix makes $WINEPREFIX ready for 32-bit programs;
# wine32_run PROGRAM ARGS... then runs one as scripts/wine-run does.

wine32_scripts=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

prepare_wine32_prefix() {
  # Wine's own 32-bit setup step cannot run under the emulator: the prefix is
  # made natively, then given the 32-bit builtin DLLs.
  prepare_wine_prefix
  local windows="$WINEPREFIX/drive_c/windows"
  cp -f /usr/lib/i386-linux-gnu/wine/i386-windows/* "$windows/syswow64/"
  # Common controls 6 for x86 beside the amd64 one, or the window is drawn
  # without visual styles.
  local manifest name
  manifest=$(ls "$windows"/winsxs/manifests/amd64_microsoft.windows.common-controls_*.manifest | head -1)
  name=$(basename "$manifest" .manifest)
  name="x86_${name#amd64_}"
  sed 's/processorArchitecture="amd64"/processorArchitecture="x86"/' "$manifest" \
    >"$windows/winsxs/manifests/$name.manifest"
  mkdir -p "$windows/winsxs/$name"
  cp -f /usr/lib/i386-linux-gnu/wine/i386-windows/comctl32.dll "$windows/winsxs/$name/"

  # The loader under the emulator. It must not re-execute itself natively.
  mkdir -p "$WINEPREFIX/penu-loader"
  cat >"$WINEPREFIX/penu-loader/wine" <<'EOF'
#!/bin/sh
export WINELOADERNOEXEC=1
exec qemu-i386-static /usr/lib/wine/wine "$@"
EOF
  chmod +x "$WINEPREFIX/penu-loader/wine"
}

# True if 32-bit programs start without the emulator: wine64 then starts them
# with the 32-bit loader itself.
wine32_native() {
  [ "${PENU_WINE32_EMULATE:-}" != 1 ] && /usr/lib/wine/wine --version >/dev/null 2>&1
}

wine32_run() {
  if wine32_native; then
    "$wine32_scripts/wine-run" "$@"
  else
    PENU_WINE_LOADER="$WINEPREFIX/penu-loader/wine" "$wine32_scripts/wine-run" "$@"
  fi
}

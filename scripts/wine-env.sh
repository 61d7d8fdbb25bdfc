# The Wine harness (sourced, not run): a Wine prefix inside the Windows build tree, an Xvfb display when there is
# none, and one persistent wineserver for the whole run, all stopped again by pavoret_wine_down.
#
#   source scripts/wine-env.sh
#   pavoret_wine_env [BUILD_DIR]   exports the Wine variables for BUILD_DIR (default build/windows); no side effects
#   pavoret_wine_up                prefix ready, DISPLAY set (Xvfb if it was empty), wineserver up; sets an EXIT trap
#   "$PAVORET_WINE" program.exe    run a Windows program (wine-run.sh does this for ctest)
#   pavoret_wine_down              stops only what pavoret_wine_up started (also run by the trap)
#
# A caller with its own EXIT trap sets PAVORET_WINE_NO_TRAP=1 before pavoret_wine_up and calls pavoret_wine_down
# from its trap. While the harness is up, PAVORET_WINE_HARNESS=1 tells wine-run.sh to start programs directly.
#
# Every Wine daemon and background program is started with the lock descriptors 8 and 9 closed: a daemon that
# inherited one would hold the lock long after this script is gone.

PAVORET_WINE_SCRIPTS="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=lib/common.sh
source "$PAVORET_WINE_SCRIPTS/lib/common.sh"

PAVORET_SCREEN_GEOMETRY="${PAVORET_SCREEN_GEOMETRY:-1280x1024x24}"

# The registry settings of the prefix. Fonts: "Segoe UI" and the dialog fonts do not exist on Linux, and DirectWrite
# in Wine does not fall back for a missing family, so they name an installed one. Crashes end the program instead of
# opening a dialog that would hang the test. Unmanaged windows: plain Xvfb has no window manager, and a managed
# window makes Wine wait about two seconds for one whenever a top-level window is hidden or destroyed.
pavoret_wine_registry() {
  cat <<'EOF'
REGEDIT4

[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]
"Segoe UI"="Liberation Sans"
"MS Shell Dlg"="Liberation Sans"
"MS Shell Dlg 2"="Liberation Sans"
"Microsoft Sans Serif"="Liberation Sans"

[HKEY_CURRENT_USER\Software\Wine\WineDbg]
"ShowCrashDialog"=dword:00000000

[HKEY_CURRENT_USER\Software\Wine\X11 Driver]
"Managed"="N"
EOF
}

# Wine's own fonts (Tahoma, Marlett for the caption buttons, MS Sans Serif, System). Wine 8 looks for them only in
# the prefix's Fonts folder, and a wine64-only installation does not copy them there.
pavoret_wine_data_fonts() {
  local dir
  for dir in /usr/share/wine/fonts /usr/lib/wine/../../share/wine/fonts; do
    if [ -d "$dir" ]; then
      echo "$dir"
      return 0
    fi
  done
  return 1
}

pavoret_wine_env() {
  local buildDir="${1:-$PAVORET_ROOT/build/windows}"
  mkdir -p "$buildDir"
  PAVORET_WINE_BUILD_DIR="$(cd "$buildDir" && pwd)"

  # Debian's wine64 alone keeps its programs in /usr/lib/wine; the `wine` wrapper only adds a hint about wine32.
  local wine="" server=""
  if [ -x /usr/lib/wine/wine64 ]; then
    wine=/usr/lib/wine/wine64
  else
    wine="$(command -v wine64 || command -v wine || true)"
  fi
  if [ -x /usr/lib/wine/wineserver64 ]; then
    server=/usr/lib/wine/wineserver64
  else
    server="$(command -v wineserver64 || command -v wineserver || true)"
  fi
  if [ -z "$wine" ] || [ -z "$server" ]; then
    pavoret_log "Wine is not installed (Debian package wine64)"
    return 1
  fi

  export PAVORET_WINE="$wine" PAVORET_WINESERVER="$server" PAVORET_WINE_BUILD_DIR
  export WINELOADER="$wine" WINESERVER="$server"
  export WINEPREFIX="$PAVORET_WINE_BUILD_DIR/wineprefix"
  export WINEARCH=win64
  export WINEDEBUG="${PAVORET_WINEDEBUG:--all}"
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
}

pavoret_wine_settings_stamp() {
  {
    pavoret_wine_registry
    "$PAVORET_WINE" --version 2>/dev/null
    ls "$(pavoret_wine_data_fonts)" 2>/dev/null
  } | sha1sum | cut -c1-16
}

# Creates the prefix once (about 700 MB, several seconds) and applies the settings when they changed. The marker is
# written only after everything succeeded, so a prefix left half-made by an interrupted run is made anew.
pavoret_wine_ensure_prefix() {
  local marker="$WINEPREFIX/.pavoret-prefix" stamp rc=0
  stamp="$(pavoret_wine_settings_stamp)"
  [ -f "$marker" ] && [ "$(cat "$marker")" = "$stamp" ] && return 0

  exec 8>"$PAVORET_WINE_BUILD_DIR/wineprefix.lock"
  flock 8
  if ! { [ -f "$marker" ] && [ "$(cat "$marker")" = "$stamp" ]; }; then
    pavoret_wine_make_prefix "$marker" "$stamp" || rc=1
  fi
  exec 8>&-
  return "$rc"
}

pavoret_wine_make_prefix() {
  local marker="$1" stamp="$2" started fonts regFile
  started=$(date +%s)
  if [ ! -f "$marker" ]; then
    pavoret_log "creating the Wine prefix $WINEPREFIX"
    "$PAVORET_WINESERVER" -k >/dev/null 2>&1 8>&- 9>&-
    rm -rf "$WINEPREFIX"
    # wineboot reports a missing syswow64\rundll32.exe on a 64-bit-only Wine; that is harmless.
    if ! "$PAVORET_WINE" wineboot --init </dev/null >"$PAVORET_WINE_BUILD_DIR/wineboot.log" 2>&1 8>&- 9>&-; then
      pavoret_log "wineboot failed, see $PAVORET_WINE_BUILD_DIR/wineboot.log"
      return 1
    fi
    timeout 120 "$PAVORET_WINESERVER" -w 8>&- 9>&-
  else
    pavoret_log "updating the settings of the Wine prefix $WINEPREFIX"
  fi

  if fonts="$(pavoret_wine_data_fonts)"; then
    mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
    cp -n "$fonts"/* "$WINEPREFIX/drive_c/windows/Fonts/"
  else
    pavoret_log "Wine's fonts are missing (Debian package fonts-wine)"
  fi

  regFile="$PAVORET_WINE_BUILD_DIR/wineprefix-settings.reg"
  pavoret_wine_registry >"$regFile"
  if ! (cd "$PAVORET_WINE_BUILD_DIR" && "$PAVORET_WINE" regedit /S "$(basename "$regFile")" \
        </dev/null >/dev/null 2>&1 8>&- 9>&-); then
    pavoret_log "regedit could not apply $regFile"
    return 1
  fi
  # The registry reaches the prefix's files when the server ends. A server kept up by another harness on this
  # prefix holds the settings in memory and writes them when it ends, so the wait is bounded.
  if timeout 60 "$PAVORET_WINESERVER" -w 8>&- 9>&-; then
    if ! grep -q '"Segoe UI"="Liberation Sans"' "$WINEPREFIX/user.reg"; then
      pavoret_log "the settings did not reach the registry of $WINEPREFIX"
      return 1
    fi
  else
    pavoret_log "another wineserver is using $WINEPREFIX; it writes the settings when it ends"
  fi
  echo "$stamp" >"$marker"
  pavoret_log "Wine prefix ready in $(( $(date +%s) - started )) s"
}

pavoret_wine_start_xvfb() {
  local displayFile="$PAVORET_WINE_BUILD_DIR/xvfb-display.$$" waited=0 number=""
  rm -f "$displayFile"
  # -displayfd: Xvfb picks a free display itself and writes its number once it accepts connections.
  # -fbdir: the screen's pixels in a file, which is what the driver's X display screenshots read (tools/Driver.cpp).
  PAVORET_XVFB_SCREEN_DIR="$PAVORET_WINE_BUILD_DIR/xvfb-screen.$$"
  mkdir -p "$PAVORET_XVFB_SCREEN_DIR"
  Xvfb -displayfd 3 -screen 0 "$PAVORET_SCREEN_GEOMETRY" -nolisten tcp -fbdir "$PAVORET_XVFB_SCREEN_DIR" \
    3>"$displayFile" </dev/null >"$PAVORET_WINE_BUILD_DIR/xvfb.log" 2>&1 8>&- 9>&- &
  PAVORET_XVFB_PID=$!
  while [ "$waited" -lt 200 ]; do
    number="$(tr -dc '0-9' <"$displayFile" 2>/dev/null)"
    [ -n "$number" ] && break
    if ! kill -0 "$PAVORET_XVFB_PID" 2>/dev/null; then
      pavoret_log "Xvfb did not start, see $PAVORET_WINE_BUILD_DIR/xvfb.log"
      PAVORET_XVFB_PID=""
      rm -f "$displayFile"
      rm -rf "$PAVORET_XVFB_SCREEN_DIR"
      return 1
    fi
    sleep 0.05
    waited=$((waited + 1))
  done
  rm -f "$displayFile"
  if [ -z "$number" ]; then
    pavoret_log "Xvfb gave no display number"
    rm -rf "$PAVORET_XVFB_SCREEN_DIR"
    return 1
  fi
  export DISPLAY=":$number"
  export PAVORET_XVFB_SCREEN="$PAVORET_XVFB_SCREEN_DIR/Xvfb_screen0"
}

pavoret_wine_up() {
  [ -n "${PAVORET_WINE:-}" ] || pavoret_wine_env || return 1
  if [ -z "${PAVORET_WINE_NO_TRAP:-}" ]; then
    trap pavoret_wine_down EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
  fi
  pavoret_wine_ensure_prefix || return 1

  if [ -z "${DISPLAY:-}" ]; then
    pavoret_wine_start_xvfb || return 1
  fi

  # A persistent server: each program then starts in tens of milliseconds, and no server started by a test
  # inherits (and holds open) the output pipe that ctest reads. Exit status 2: one is already up for this prefix.
  local rc=0
  "$PAVORET_WINESERVER" -p </dev/null >/dev/null 2>&1 8>&- 9>&- || rc=$?
  case "$rc" in
    0) PAVORET_WINESERVER_STARTED=1 ;;
    2) ;;
    *) pavoret_log "wineserver did not start (status $rc)"; return 1 ;;
  esac
  # Start the prefix's services now, outside any test.
  "$PAVORET_WINE" cmd /c exit </dev/null >/dev/null 2>&1 8>&- 9>&-
  export PAVORET_WINE_HARNESS=1
}

pavoret_wine_down() {
  if [ -n "${PAVORET_WINESERVER_STARTED:-}" ]; then
    "$PAVORET_WINESERVER" -k >/dev/null 2>&1 8>&- 9>&-
    timeout 20 "$PAVORET_WINESERVER" -w >/dev/null 2>&1 8>&- 9>&-
    PAVORET_WINESERVER_STARTED=""
  fi
  if [ -n "${PAVORET_XVFB_PID:-}" ]; then
    kill "$PAVORET_XVFB_PID" 2>/dev/null
    wait "$PAVORET_XVFB_PID" 2>/dev/null
    PAVORET_XVFB_PID=""
    unset DISPLAY
    rm -rf "${PAVORET_XVFB_SCREEN_DIR:-}"
    unset PAVORET_XVFB_SCREEN PAVORET_XVFB_SCREEN_DIR
  fi
  unset PAVORET_WINE_HARNESS
}

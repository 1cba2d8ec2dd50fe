# The common steps of the end-to-end tests, sourced by each test script after
# it has set `test_name` (the name in its messages) and `out` (the folder for
# screenshots and logs). Each run gets its own X display, JACK server and
# home folder, so parallel runs and a user's session are never touched.
work="$(mktemp -d)"
pids=()
jack_pid=""
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
mkdir -p "$out"
# The JACK server goes last: one stopped together with its clients may exit
# without leaving JACK's server registry, and a registry full of such entries
# keeps every later server on this machine from starting.
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
    if [ -n "$jack_pid" ]; then kill "$jack_pid" 2>/dev/null; wait "$jack_pid" 2>/dev/null; fi
    [ -f "$work/app.log" ] && cp "$work/app.log" "$out/${test_name}_app.log"
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "${test_name}: $*" >&2
    [ -f "$work/app.log" ] && { echo "--- app log (last 50 lines):" >&2; tail -50 "$work/app.log" >&2; }
    exit 1
}
say() { echo "${test_name}: $*"; }
shot() { xwd -root -silent | convert xwd:- "$1"; }

# A display and a JACK server of our own (dummy driver, 48 kHz, 256 frames).
start_platform() {
    local display_number=$(( 90 + RANDOM % 400 ))
    while [ -e "/tmp/.X${display_number}-lock" ]; do display_number=$(( display_number + 1 )); done
    export DISPLAY=":${display_number}"
    Xvfb "$DISPLAY" -screen 0 1920x1080x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
    pids+=($!)
    export JACK_DEFAULT_SERVER="vesmar_e2e_$$"
    export JACK_NO_AUDIO_RESERVATION=1
    jackd -n "$JACK_DEFAULT_SERVER" -r -d dummy -r 48000 -p 256 >"$work/jack.log" 2>&1 &
    jack_pid=$!
    for _ in $(seq 50); do
        xdpyinfo >/dev/null 2>&1 && jack_lsp >/dev/null 2>&1 && break
        sleep 0.2
    done
    xdpyinfo >/dev/null 2>&1 || fail "Xvfb did not start"
    jack_lsp >/dev/null 2>&1 || { cat "$work/jack.log" >&2; fail "jackd did not start"; }
}

# A fresh home whose standalone settings choose the JACK device; the
# arguments are more settings lines (e.g. a saved state).
settings_file=""
write_settings() {
    export HOME="$work/home"
    mkdir -p "$HOME/.config"
    settings_file="$HOME/.config/Vesmar Granular.settings"
    {
        cat <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="audioSetup">
    <DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="system"
                 audioDeviceRate="48000.0" audioDeviceBufferSize="256"/>
  </VALUE>
XML
        for line in "$@"; do echo "  $line"; done
        echo "</PROPERTIES>"
    } >"$settings_file"
}

# Starts the app and waits for its window (sets app_pid and window).
# VESMAR_APP_PRELOAD: libraries the app (only) keeps loaded from the start, for
# the sanitizer lane (see .ci/sanitizers/lsan.supp).
app_pid=""
window=""
start_app() {
    LD_PRELOAD="${VESMAR_APP_PRELOAD:-}" "$1" >>"$work/app.log" 2>&1 &
    app_pid=$!
    pids+=($app_pid)
    window=""
    for _ in $(seq 100); do
        window="$(xdotool search --name '^Vesmar Granular$' 2>/dev/null | head -1)"
        [ -n "$window" ] && break
        kill -0 "$app_pid" 2>/dev/null || fail "the app exited before its window opened"
        sleep 0.2
    done
    [ -n "$window" ] || fail "no window titled Vesmar Granular"
}

# Waits (up to 60 s: a sanitizer build paints its first frame late) until the
# editor shows, saving the screenshot to $1, and sets the editor's points
# (editor_points.py).
wait_for_editor() {
    command -v python3 >/dev/null 2>&1 || fail "python3 is needed to find the editor in the screenshot"
    local points=""
    for _ in $(seq 1 60); do
        sleep 1
        shot "$1" || fail "screenshot failed"
        points="$(convert "$1" -strip ppm:- | python3 "$here/editor_points.py" 2>/dev/null)" && break
        points=""
        kill -0 "$app_pid" 2>/dev/null || fail "the app exited before its editor showed"
    done
    [ -n "$points" ] || fail "could not find the editor's page buttons in the screenshot $1"
    eval "$points"
    rest_x=$(( editor_x + 4 )); rest_y=$(( editor_y + editor_h - 4 ))
}

# The app's JACK client name, taken from its out_1 port.
app_client() {
    local port
    for _ in $(seq 50); do
        port="$(jack_lsp 2>/dev/null | grep ':out_1$' | grep -v '^system:' | head -1)"
        [ -n "$port" ] && { echo "${port%:out_1}"; return 0; }
        sleep 0.2
    done
    return 1
}

# Records the app's two outputs for $2 seconds into $1 (16-bit WAV).
record_outputs() {
    local client
    client="$(app_client)" || { jack_lsp >&2; fail "the app has no JACK output ports"; }
    timeout $(( ${2%.*} + 20 )) jack_rec -f "$1" -d "$2" -b 16 "${client}:out_1" "${client}:out_2" \
        >"$work/jack_rec.log" 2>&1 || { cat "$work/jack_rec.log" >&2; fail "jack_rec failed"; }
    [ -s "$1" ] || fail "jack_rec wrote no file"
}

# Presses the window's close button, as a user would (it sits at the right
# end of the title bar the window draws itself), and checks a clean exit.
close_app() {
    eval "$(xdotool getwindowgeometry --shell "$window")"
    xdotool mousemove "$(( X + WIDTH - 14 ))" "$(( Y + 11 ))" click 1 || fail "could not click the close button"
    for _ in $(seq 100); do
        kill -0 "$app_pid" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$app_pid" 2>/dev/null; then fail "the app did not exit after its window was closed"; fi
    wait "$app_pid"
    local status=$?
    [ "$status" -eq 0 ] || fail "the app exited with status $status"
    # A debug build reports JUCE assertions on stderr; a clean run has none. The
    # exit-time leak report of cached glyphs (the look-and-feel's typeface
    # outlives the leak detector) is known and not counted.
    if grep "JUCE Assertion failure" "$work/app.log" | grep -qv "juce_LeakedObjectDetector.h"; then
        fail "the app hit a JUCE assertion"
    fi
}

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

# A display of our own. The JACK server name is ours too, so a server the
# user runs is never seen, also by a test that starts none.
start_display() {
    local display_number=$(( 90 + RANDOM % 400 ))
    while [ -e "/tmp/.X${display_number}-lock" ]; do display_number=$(( display_number + 1 )); done
    export DISPLAY=":${display_number}"
    export JACK_DEFAULT_SERVER="vesmar_e2e_$$"
    export JACK_NO_AUDIO_RESERVATION=1
    # -noreset: a server that resets when its last client leaves would drop
    # the mode and work area give_display_refresh_rate sets before the app runs
    Xvfb "$DISPLAY" -screen 0 1920x1080x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
    pids+=($!)
    # up to 30 s: a busy machine running sanitized tests beside us starts it slowly
    for _ in $(seq 150); do
        xdpyinfo >/dev/null 2>&1 && break
        sleep 0.2
    done
    xdpyinfo >/dev/null 2>&1 || fail "Xvfb did not start"
}

# Gives the display a video mode refreshing at $1 Hz and a window manager's
# work area, as a desktop has (display_mode.py says why JUCE needs both).
give_display_refresh_rate() {
    python3 "$here/display_mode.py" "$1" || fail "could not give the display a $1 Hz mode"
}

# A display and a JACK server of our own (dummy driver, 48 kHz, 256 frames).
# JACK runs at most eight servers on a machine at once: when others' tests
# hold them all, the server is started again until one is free (up to a minute).
start_platform() {
    start_display
    local attempt
    for attempt in $(seq 30); do
        jackd -n "$JACK_DEFAULT_SERVER" -r -d dummy -r 48000 -p 256 >"$work/jack.log" 2>&1 &
        jack_pid=$!
        for _ in $(seq 50); do
            jack_lsp >/dev/null 2>&1 && return 0
            kill -0 "$jack_pid" 2>/dev/null || break
            sleep 0.2
        done
        grep -q "Too many servers" "$work/jack.log" || break
        sleep 2
    done
    cat "$work/jack.log" >&2
    fail "jackd did not start"
}

# A fresh home with its own XDG folders (whatever the caller's environment
# says), where the app keeps its settings, takes and log.
use_fresh_home() {
    export HOME="$work/home"
    export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_STATE_HOME="$HOME/.local/state"
    mkdir -p "$XDG_CONFIG_HOME/Vesmar Granular"
    settings_file="$XDG_CONFIG_HOME/Vesmar Granular/Session.settings"
}

# A fresh home whose standalone settings choose the JACK device; the
# arguments are more settings lines (e.g. a saved state).
settings_file=""
write_settings() {
    use_fresh_home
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
# The app's mapped top-level window. The standalone wrapper may replace its
# window early on (a slow sanitizer build shows it), so callers that need the
# window later ask again instead of keeping the first id.
visible_app_window() {
    xdotool search --onlyvisible --name '^Vesmar Granular$' 2>/dev/null | head -1
}

start_app() {
    LD_PRELOAD="${VESMAR_APP_PRELOAD:-}" "$1" >>"$work/app.log" 2>&1 &
    app_pid=$!
    pids+=($app_pid)
    window=""
    for _ in $(seq 100); do
        window="$(visible_app_window)"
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

# Counts the pixels of the status text's orange-red in the editor's menu row
# right of File, Options and the recording time (needs wait_for_editor's
# points); the row crop goes to $2.
status_text_pixels() {
    local row="$(( editor_w - 270 ))x22+$(( editor_x + 268 ))+$(( editor_y + 3 ))"
    convert "$1" -crop "$row" +repage "$2" || fail "could not crop the menu row"
    convert "$2" -fx '(r>0.8 && g>0.15 && g<0.45 && b<0.25) ? 1 : 0' -format '%[fx:round(mean*w*h)]' info:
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
    local current geometry
    current="$(visible_app_window)"
    [ -n "$current" ] && window="$current"
    geometry="$(xdotool getwindowgeometry --shell "$window" 2>/dev/null)" || fail "the app's window is gone before it was closed"
    eval "$geometry"
    xdotool mousemove "$(( X + WIDTH - 14 ))" "$(( Y + 11 ))" click 1 || fail "could not click the close button"
    # up to 30 s: under AddressSanitizer the leak check at exit walks the whole heap
    for _ in $(seq 300); do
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

# Picks a file in JUCE's own file chooser, the window titled $1: the path $2
# typed into its file box (the screenshot $3 shows it), then Return twice (the
# first moves the browser to the file's folder, the second chooses the file).
choose_file() {
    local dialog=""
    for _ in $(seq 75); do
        dialog="$(xdotool search --name "^$1\$" 2>/dev/null | head -1)"
        [ -n "$dialog" ] && break
        sleep 0.2
    done
    [ -n "$dialog" ] || { shot "$out/${test_name}_no_chooser.png"; fail "the \"$1\" chooser did not open"; }
    sleep 0.5
    eval "$(xdotool getwindowgeometry --shell "$dialog")"
    xdotool mousemove "$(( X + WIDTH / 2 ))" "$(( Y + HEIGHT - 78 ))" click 1; sleep 0.3
    xdotool key ctrl+a; xdotool type --delay 10 "$2"; sleep 0.3
    shot "$3" || fail "screenshot failed"
    xdotool key Return; sleep 0.6; xdotool key Return
    for _ in $(seq 50); do
        xdotool search --name "^$1\$" >/dev/null 2>&1 || return 0
        sleep 0.2
    done
    shot "$out/${test_name}_chooser_stuck.png"
    fail "the \"$1\" chooser did not close after choosing $2"
}

# Space starts the grain engine. The first click after a dialog may only give
# the window the input focus, so the click at ($1, $2), a spot that takes the
# keyboard focus and selects nothing, and the press are repeated until the
# "Play Grain" button (the second of the header row) lights up in the accent
# colour.
play_grain_lit() {
    shot "$work/play_grain.png" || fail "screenshot failed"
    convert "$work/play_grain.png" -crop "30x20+$(( editor_x + 60 ))+$(( editor_y + 43 ))" +repage -scale '1x1!' \
        -format '%[fx:int(255*(r-b))]' info: | awk '{ exit !($1 > 40) }'
}
start_grain_engine() {
    for attempt in 1 2 3 4; do
        xdotool mousemove "$1" "$2" click 1; sleep 0.5
        xdotool key space; sleep 0.5
        play_grain_lit && return 0
        [ "$attempt" -lt 4 ] || { cp "$work/play_grain.png" "$out/${test_name}_no_play.png"; fail "Space did not start the grain engine"; }
    done
}

#!/bin/sh
# Runs the real program in a virtual X server with the demo cartridge, types on the keyboard and
# checks the screenshots: the screen area shows the demo, the typed keys appear on its echo
# line, and the picture comes back after the window was hidden. PRESENTATION (direct or painted)
# is how the program must have shown its frames.
# Usage: smoke_xvfb.sh KELVO DEMO.ROM WORK_DIR [PRESENTATION]
set -u
kelvo=$1
demo=$2
work=$3/smoke
presentation=${4:-}
mkdir -p "$work"
rm -f "$work"/*.png "$work"/display*

fail() { echo "FAIL: $*"; exit 1; }
[ -x "$kelvo" ] || fail "no program at $kelvo"
[ -f "$demo" ] || fail "no demo cartridge at $demo (build the asm-demo.rom target)"
for tool in Xvfb xdotool xwininfo import convert compare; do
    command -v $tool >/dev/null || fail "$tool is not installed (xvfb, xdotool, imagemagick)"
done

xvfb_pid=
kelvo_pid=
cleanup() {
    [ -n "$kelvo_pid" ] && kill "$kelvo_pid" 2>/dev/null && sleep 0.5 && kill -9 "$kelvo_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    wait 2>/dev/null
}
trap cleanup EXIT INT TERM

# Starts a virtual X server of depth $1 and size $2 (default 1024x768; Xvfb picks a free display itself and writes its number
# to the file) and makes it the display of what follows.
start_server() {
    Xvfb -displayfd 3 -screen 0 "${2:-1024x768}x$1" -nolisten tcp 3>"$work/display$1" 2>"$work/xvfb$1.log" &
    xvfb_pid=$!
    for _ in $(seq 50); do [ -s "$work/display$1" ] && break; sleep 0.1; done
    [ -s "$work/display$1" ] || fail "Xvfb did not start at depth $1: $(cat "$work/xvfb$1.log")"
    DISPLAY=:$(cat "$work/display$1")
    export DISPLAY
}
stop_server() {
    kill "$xvfb_pid"
    wait "$xvfb_pid" 2>/dev/null
    xvfb_pid=
}
# Starts kelvo with the demo, its output in log $1 and the environment settings that follow, and
# waits for its window; sets `window`, WIDTH, HEIGHT, X and Y, and the screen area's corner for
# an unscaled window.
start_kelvo() {
    log=$1
    shift
    env "$@" KELVO_FRAME_LOG=1 "$kelvo" "$demo" >"$log" 2>&1 &
    kelvo_pid=$!
    window=$(timeout 60 xdotool search --sync --onlyvisible --name '^Kelvo( - .*)?$' | head -n 1)
    [ -n "$window" ] || fail "no Kelvo window: $(cat "$log")"
    locate_window
}
# Where the window is now (a window manager may move it): WIDTH, HEIGHT, X and Y, and the screen
# area's corner for an unscaled window.
locate_window() {
    eval "$(xdotool getwindowgeometry --shell "$window")"
    # A window manager's frame can skew xdotool's position; the server's own is exact.
    X=$(xwininfo -id "$window" | sed -n 's/.*Absolute upper-left X: *//p')
    Y=$(xwininfo -id "$window" | sed -n 's/.*Absolute upper-left Y: *//p')
    # The client area is 532 pixels high under the menu bar; the screen area starts 32 below it.
    screen_x=$X
    screen_y=$((Y + HEIGHT - 532 + 32))
}
# Ends kelvo, which must exit with status 0, and checks its frame report against $2.
stop_kelvo() {
    kill "$kelvo_pid"
    wait "$kelvo_pid"
    status=$?
    kelvo_pid=
    [ "$status" -eq 0 ] || fail "kelvo ended with status $status"
    check_report "$1" "$2"
}
# The frame report of log $1 ("kelvo: F frames in ..., D of them shown directly from shared
# memory") against the expected presentation $2: direct (every frame), painted (none), or any.
check_report() {
    report=$(grep "frames in" "$1")
    frames=$(echo "$report" | sed -n 's/^kelvo: \([0-9]*\) frames.*/\1/p')
    direct=$(echo "$report" | sed -n 's/.* \([0-9]*\) of them shown directly.*/\1/p')
    [ -n "$frames" ] && [ -n "$direct" ] && [ "$frames" -gt 0 ] || fail "no frame report in $1: $report"
    case "$2" in
        direct) [ "$direct" -eq "$frames" ] || fail "only $direct of $frames frames were shown directly" ;;
        painted) [ "$direct" -eq 0 ] || fail "$direct frames were shown directly, none expected" ;;
    esac
    echo "$report"
}
shot() {
    import -window root "$work/$1-root.png"
    convert "$work/$1-root.png" -crop "592x480+$screen_x+$screen_y" +repage "$work/$1.png"
}
# Pixels of image $1 that are neither colour $2 nor colour $3.
count_other_colours() {
    convert "$1" -fill black -opaque "$2" -opaque "$3" -fill white +opaque black \
        -format '%[fx:round(mean*w*h)]' info:
}
pixel() { convert "$1" -format "%[pixel:p{$2,$3}]" info:; }
# The border lines above the picture show the backdrop: full colour on even rows, the darker
# scanline on odd ones. Taken from shot $1.
take_backdrop() {
    backdrop_even=$(pixel "$work/$1.png" 296 30)
    backdrop_odd=$(pixel "$work/$1.png" 296 31)
}
# The demo's big block title fills much of rows 64-175 (character rows 1-7) of shot $1 with
# another colour than the backdrop; firmware text alone covers far less. Fails with $2 if the
# title is not there.
expect_title() {
    convert "$work/$1.png" -crop 512x112+40+64 +repage "$work/$1-title.png"
    title=$(count_other_colours "$work/$1-title.png" "$backdrop_even" "$backdrop_odd")
    echo "$1: title pixels $title"
    [ "$title" -gt 8000 ] || fail "$2"
}
# Takes shot $1 every half second until the demo's title has gone from it, for at most 20 s.
wait_for_title_gone() {
    for _ in $(seq 40); do
        shot "$1"
        convert "$work/$1.png" -crop 512x112+40+64 +repage "$work/$1-title.png"
        [ "$(count_other_colours "$work/$1-title.png" "$backdrop_even" "$backdrop_odd")" -le 8000 ] && return
        sleep 0.5
    done
}
# Shot $1 (taken now) against the earlier shot $2: `changed` is the number of pixels that
# differ on the echo line, character row 22 (screen rows 400-415, text from column 2, x = 72).
compare_echo() {
    shot "$1"
    convert "$work/$2.png" -crop 480x16+72+400 +repage "$work/echo-before.png"
    convert "$work/$1.png" -crop 480x16+72+400 +repage "$work/echo-after.png"
    changed=$(compare -metric AE "$work/echo-before.png" "$work/echo-after.png" null: 2>&1)
}
# Shot $1 every half second until the echo line shows "kelvo" against shot $2, for at most 20 s.
# "kelvo" lights about 200 pixels; a lost letter leaves well under 180.
wait_for_echo() {
    for _ in $(seq 40); do
        compare_echo "$1" "$2"
        [ "${changed%%.*}" -gt 180 ] && break
        sleep 0.5
    done
    echo "pixels changed on the echo line: $changed"
}
# Waits until the window is $1 pixels wide (a resize takes the window manager a while), for at
# most 20 s.
wait_for_width() {
    for _ in $(seq 40); do
        locate_window
        [ "$WIDTH" -eq "$1" ] && return
        sleep 0.5
    done
}
# The firmware shows its logo for about two seconds before it starts the cartridge. Takes shot
# $1 (and its backdrop) every half second until the demo's title is there, for at most 20 s.
wait_for_title() {
    for _ in $(seq 40); do
        shot "$1"
        take_backdrop "$1"
        convert "$work/$1.png" -crop 512x112+40+64 +repage "$work/$1-title.png"
        [ "$(count_other_colours "$work/$1-title.png" "$backdrop_even" "$backdrop_odd")" -gt 8000 ] && return
        sleep 0.5
    done
}

# --help and --version print and end, and an unknown switch ends with its usage and status 2,
# all without a display.
( unset DISPLAY; "$kelvo" --help >"$work/help.txt" 2>&1 ) || fail "kelvo --help failed: $(cat "$work/help.txt")"
grep -q "^Usage: kelvo" "$work/help.txt" || fail "kelvo --help printed no usage"
( unset DISPLAY; "$kelvo" --version >"$work/version.txt" 2>&1 ) || fail "kelvo --version failed"
grep -q "^kelvo [0-9]" "$work/version.txt" || fail "kelvo --version printed $(cat "$work/version.txt")"
( unset DISPLAY; "$kelvo" --frobnicate >"$work/unknown.txt" 2>&1 )
[ $? -eq 2 ] || fail "an unknown switch did not end with status 2"
grep -q "unknown option '--frobnicate'" "$work/unknown.txt" || fail "no message for an unknown switch"

# A real window on that server, whatever platform the other tests run on (they use offscreen),
# with settings of its own rather than the user's.
export QT_QPA_PLATFORM=xcb
rm -rf "$work/config"
export XDG_CONFIG_HOME="$work/config"
start_server 24
start_kelvo "$work/kelvo.log"
# Without a window manager the window gets the keyboard focus by hand.
xdotool windowfocus --sync "$window"
[ "$WIDTH" -eq 592 ] || fail "window is $WIDTH pixels wide, not 592"
wait_for_title before
echo "window $WIDTH x $HEIGHT at $X,$Y; backdrop $backdrop_even / $backdrop_odd"
expect_title before "the demo's title is not on the screen"

xdotool type --delay 120 "kelvo"
wait_for_echo after before
[ "${changed%%.*}" -gt 180 ] || fail "the typed keys did not all appear on the echo line"

# Hidden and shown again, the window gets its picture back: the title rows do not change, so
# only the repaint of the exposed window can bring them.
xdotool windowunmap --sync "$window"
xdotool windowmap --sync "$window"
wait_for_title exposed
expect_title exposed "the picture did not come back after the window was shown again"
stop_kelvo "$work/kelvo.log" "$presentation"

# Scaled twice, the window must be painted through Qt (the direct path copies pixel for pixel)
# and still show the demo, at twice the size: its title in twice the pixels, twice as far in.
start_kelvo "$work/kelvo-scaled.log" QT_SCALE_FACTOR=2
[ "$WIDTH" -eq 1184 ] || fail "the scaled window is $WIDTH pixels wide, not 1184"
for _ in $(seq 40); do
    import -window root "$work/scaled-root.png"
    convert "$work/scaled-root.png" -crop "1024x224+$((X + 80))+$((Y + HEIGHT - 1064 + 64 + 128))" \
        +repage "$work/scaled-title.png"
    title=$(count_other_colours "$work/scaled-title.png" "$backdrop_even" "$backdrop_odd")
    [ "$title" -gt 32000 ] && break
    sleep 0.5
done
echo "scaled window $WIDTH x $HEIGHT; title pixels $title"
[ "$title" -gt 32000 ] || fail "the scaled window does not show the demo's title"
stop_kelvo "$work/kelvo-scaled.log" painted

# Types "kelvo" into the demo and fails with $1 unless the echo line shows it.
expect_typing_arrives() {
    shot typed-before
    xdotool type --delay 120 "kelvo"
    wait_for_echo typed-after typed-before
    [ "${changed%%.*}" -gt 180 ] || fail "$1"
}

# With a window manager, as people use it: the cartridge chosen by typing its name into the
# file dialog and pressing Enter, then the keys must reach the machine again at once.
if command -v openbox >/dev/null; then
    # Room for the window at twice the size.
    stop_server
    start_server 24 1600x1200
    openbox >"$work/openbox.log" 2>&1 &
    wm_pid=$!
    # The window manager is up once it names its check window on the root.
    for _ in $(seq 80); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
        sleep 0.25
    done
    start_kelvo "$work/kelvo-dialog.log"
    xdotool windowactivate --sync "$window"
    sleep 0.5
    locate_window
    wait_for_title dialog-start
    # F10 selects the File menu, Enter opens it and another Enter takes its first entry, Load
    # Cartridge. On a busy machine the menu or the dialog can take a while to come up: wait for the
    # dialog by its caption.
    dialog=
    for _ in 1 2 3; do
        xdotool key F10
        sleep 0.5
        xdotool key Return
        sleep 0.5
        xdotool key Return
        dialog=$(timeout 15 xdotool search --sync --onlyvisible --name '^Load Cartridge$' | head -n 1)
        [ -n "$dialog" ] && break
        xdotool key Escape Escape
        xdotool windowactivate --sync "$window"
    done
    [ -n "$dialog" ] || fail "File > Load Cartridge did not open its dialog"
    sleep 0.5
    xdotool type --delay 20 "$demo"
    xdotool key Return
    # The completer may have taken an Enter; a dialog still open takes another.
    for _ in $(seq 10); do
        sleep 1
        xdotool search --onlyvisible --name '^Load Cartridge$' >/dev/null || break
        xdotool key Return
    done
    xdotool search --onlyvisible --name '^Load Cartridge$' >/dev/null &&
        fail "the file dialog did not take the typed name"
    # The cartridge starts again from the firmware's logo: the title goes, then comes back.
    wait_for_title_gone dialog-restart
    wait_for_title dialog-loaded
    expect_title dialog-loaded "the demo did not start again after loading it through the dialog"
    expect_typing_arrives "the keys typed after the file dialog did not reach the machine"

    # Keys typed into a menu, or while paused, never reach the machine: nothing repeats on the
    # echo line afterwards, and nothing typed paused turns up at resume.
    echo_line() { convert "$work/$1.png" -crop 480x16+72+400 +repage "$work/echo-$1.png"; }
    same_echo_line() {
        changed=$(compare -metric AE "$work/echo-$1.png" "$work/echo-$2.png" null: 2>&1)
        [ "${changed%%.*}" -eq 0 ]
    }
    shot menu-before
    echo_line menu-before
    xdotool key F10
    sleep 0.5
    xdotool type --delay 120 "qw"
    xdotool key Escape
    sleep 0.3
    xdotool key Escape
    sleep 1.5
    shot menu-after
    echo_line menu-after
    same_echo_line menu-before menu-after || fail "keys typed into the menu reached the machine"
    xdotool key ctrl+p
    sleep 0.5
    xdotool type --delay 120 "zyxw"
    xdotool key ctrl+p
    sleep 1.5
    shot paused-after
    echo_line paused-after
    same_echo_line menu-before paused-after || fail "keys typed while paused arrived at resume"

    # Options > Keyboard, Ok: the key map is kept.
    rm -f "$XDG_CONFIG_HOME/kelvo/kelvo.key"
    xdotool key F10 Right Right Right Right
    sleep 0.5
    xdotool key k
    keys_dialog=$(timeout 15 xdotool search --sync --onlyvisible --name '^Keyboard Configuration$' | head -n 1)
    [ -n "$keys_dialog" ] || fail "Options > Keyboard did not open its dialog"
    sleep 0.5
    xdotool mousemove --window "$keys_dialog" 493 268 click 1
    for _ in $(seq 20); do [ -f "$XDG_CONFIG_HOME/kelvo/kelvo.key" ] && break; sleep 0.25; done
    [ -f "$XDG_CONFIG_HOME/kelvo/kelvo.key" ] || fail "Ok in the keyboard dialog kept no key map"

    # Help > About: Esc closes it.
    xdotool windowactivate --sync "$window"
    xdotool key F10 Left
    sleep 0.5
    xdotool key a
    about=$(timeout 15 xdotool search --sync --onlyvisible --name '^About$' | head -n 1)
    [ -n "$about" ] || fail "Help > About did not open"
    sleep 0.5
    import -window root "$work/about-root.png"
    xdotool key Escape
    sleep 1
    xdotool search --onlyvisible --name '^About$' >/dev/null && fail "Esc did not close About"
    xdotool windowactivate --sync "$window"
    sleep 0.5

    # View > Scale 2x through the menu's letters: the X server scales the shared picture, so
    # every frame is still shown directly, at twice the size.
    xdotool key F10 Right Right Right
    sleep 0.5
    xdotool key 2
    wait_for_width 1184
    [ "$WIDTH" -eq 1184 ] || fail "at scale 2x the window is $WIDTH pixels wide, not 1184"
    import -window root "$work/view2x-root.png"
    convert "$work/view2x-root.png" -crop "1024x224+$((X + 80))+$((Y + HEIGHT - 1 - 960 + 128))" \
        +repage "$work/view2x-title.png"
    title=$(count_other_colours "$work/view2x-title.png" "$backdrop_even" "$backdrop_odd")
    echo "scale 2x: window $WIDTH x $HEIGHT, title pixels $title"
    [ "$title" -gt 32000 ] || fail "the window at scale 2x does not show the demo's title"
    # F11 fills the screen and F11 brings the window back, where it was.
    placed_x=$X
    placed_y=$Y
    xdotool key F11
    wait_for_width 1600
    echo "full screen: $WIDTH x $HEIGHT"
    [ "$WIDTH" -eq 1600 ] && [ "$HEIGHT" -eq 1200 ] || fail "full screen is $WIDTH x $HEIGHT"
    import -window root "$work/fullscreen.png"
    # The picture keeps its shape: 1480 x 1200 in the middle, black bars beside it.
    [ "$(pixel "$work/fullscreen.png" 30 600)" = "srgb(0,0,0)" ] || fail "no black bar beside the full-screen picture"
    [ "$(pixel "$work/fullscreen.png" 800 600)" != "srgb(0,0,0)" ] || fail "no picture in the middle of the screen"
    # The television border's corners blend into black there, not into the window's colour.
    [ "$(pixel "$work/fullscreen.png" 80 10)" = "srgb(0,0,0)" ] || fail "the border around the full-screen picture is not black"
    xdotool key F11
    wait_for_width 1184
    [ "$WIDTH" -eq 1184 ] || fail "after full screen the window is $WIDTH pixels wide, not 1184"
    echo "before full screen at $placed_x,$placed_y; after at $X,$Y"
    [ "$X" -eq "$placed_x" ] && [ "$Y" -eq "$placed_y" ] || fail "after full screen the window moved"
    import -window root "$work/after-fullscreen.png"
    stop_kelvo "$work/kelvo-dialog.log" "$presentation"
    kill "$wm_pid"
else
    echo "openbox is not installed: the file dialog and view steps are skipped"
fi

# A 16-bit screen: the surface holds 5-6-5 pixels, shown the same way as 32-bit ones. The scale
# kept from a larger screen does not fit on this one: the window is lowered to fit it.
stop_server
start_server 16
printf '[kelvo]\nformat=1\n[window]\nscale=4\n' >"$XDG_CONFIG_HOME/kelvo/kelvo.conf"
start_kelvo "$work/kelvo-16.log"
echo "kept scale 4x on 1024x768: window $WIDTH x $HEIGHT at $X,$Y"
[ "$WIDTH" -le 1024 ] && [ "$HEIGHT" -le 768 ] && [ "$Y" -ge 0 ] || fail "the kept scale does not fit the screen"
wait_for_title sixteen
expect_title sixteen "the demo's title is not on the 16-bit screen"
stop_kelvo "$work/kelvo-16.log" "$presentation"
echo "PASS"

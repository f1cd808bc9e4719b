# Sourced by the scripts that drive a window: an X server of their own.
#
# start_xvfb DIR starts Xvfb on the first free display number (-displayfd writes it to
# DIR/display), sets xvfb_pid for the caller's clean-up and exports DISPLAY. Returns 1, with
# the server's log on stderr, when no display number came within 10 s.
start_xvfb() {
    local dir=$1
    exec 3>"$dir/display"
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset >"$dir/xvfb.log" 2>&1 &
    xvfb_pid=$!
    exec 3>&-
    for _ in $(seq 100); do
        [ -s "$dir/display" ] && break
        kill -0 "$xvfb_pid" 2>/dev/null || break
        sleep 0.1
    done
    if [ ! -s "$dir/display" ]; then
        cat "$dir/xvfb.log" >&2
        return 1
    fi
    export DISPLAY=":$(head -n1 "$dir/display")"
}

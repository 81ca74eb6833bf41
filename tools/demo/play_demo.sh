#!/bin/bash
# A demo of the sample campaign without a display: run inside an X server of
# its own (play.sh starts it under xvfb-run). It copies the built base folder
# to a temporary folder, starts the game there and plays as a player would
# with xdotool: the main menu, "Новая игра" and a tribe, the tutorial hunt in
# the cave (the fighters framed and sent at the wolves until the battle
# ends) and the global map. Screenshots of each step and the log go to the
# output folder.
#
# Usage: play_demo.sh <built base folder> <output folder>
set -u
BASE_IN=$(cd "$1" && pwd)
OUT=$(mkdir -p "$2" && cd "$2" && pwd)
HERE=$(cd "$(dirname "$0")" && pwd)
FIXTURE="$HERE/../../testing/fixtures/profile"

WORK=$(mktemp -d "${TMPDIR:-/tmp}/qel-demo-XXXXXX")
cleanup() {
    [ -n "${GAME_PID:-}" ] && kill "$GAME_PID" 2>/dev/null && wait "$GAME_PID" 2>/dev/null
    rm -rf "$WORK"
}
trap cleanup EXIT
cp -r "$BASE_IN/." "$WORK/"
rm -f "$WORK/log.out"
rm -rf "$WORK/saves"
# The demo's profile has seen every lesson: none stops the play.
if [ -d "$FIXTURE" ]; then
    mkdir -p "$WORK/saves/Hunter"
    cp -r "$FIXTURE/." "$WORK/saves/Hunter/"
fi
LOG="$WORK/log.out"

(cd "$WORK" && QEL_UNATTENDED=1 exec ./qel >"$WORK/stdout.txt" 2>&1) &
GAME_PID=$!

say() { echo "demo: $*"; }
running() { kill -0 "$GAME_PID" 2>/dev/null; }
count() {
    local n
    n=$(grep -ac -- "$1" "$LOG" 2>/dev/null)
    echo "${n:-0}"
}
# Waits until the log holds a text (n times), at most the given seconds.
wait_log() {
    local text=$1 seconds=${2:-60} n=${3:-1} i
    for ((i = 0; i < seconds * 10; ++i)); do
        [ "$(count "$text")" -ge "$n" ] && return 0
        running || return 1
        sleep 0.1
    done
    return 1
}
shot() { import -window root "$OUT/play-$1.png" 2>/dev/null && say "screenshot $OUT/play-$1.png"; }
click() { # x y [button]
    xdotool mousemove "$1" "$2"; sleep 0.4
    xdotool mousedown "${3:-1}"; sleep 0.3; xdotool mouseup "${3:-1}"; sleep 0.5
}
press() { xdotool keydown "$1"; sleep 0.4; xdotool keyup "$1"; }
finish() {
    cp "$LOG" "$OUT/play-demo.log" 2>/dev/null
    say "log $OUT/play-demo.log"
    exit "$1"
}

# The game pauses itself when an enemy strikes an idle fighter: the white
# caption in the middle of the field. P goes on.
resume_if_paused() {
    import -window root "$WORK/p.png" 2>/dev/null || return
    local white
    white=$(convert "$WORK/p.png" -crop 150x40+440+195 +repage txt:- |
        awk -F'[(),: ]+' 'NR>1 && $3>235 && $4>235 && $5>235 {n++} END {print n+0}')
    [ "$white" -gt 30 ] && press p
}
# A frame over the field selects the player's fighters.
select_all() {
    xdotool mousemove 110 70; sleep 0.2; xdotool mousedown 1; sleep 0.3
    xdotool mousemove 500 300; sleep 0.3; xdotool mousemove 1010 545; sleep 0.5
    xdotool mouseup 1; sleep 0.4
}
# The battle has ended (won, lost or escaped).
ended() { [ "$(count "Arena end: ")" -ge 1 ]; }
# The enemies' red bars; below one of them the display names an enemy under
# the pointer, and a right click orders the attack.
order_attack() {
    import -window root "$WORK/a.png" 2>/dev/null || return 1
    local bars x y dy before
    bars=$(convert "$WORK/a.png" -crop 824x490+100+60 +repage txt:- |
        awk -F'[(),: ]+' 'NR>1 && $3>200 && $4<60 && $5<60 {x=$1+106; y=$2+60; k=int(x/24)" "int(y/10); if (!(k in s)) {s[k]=1; print x, y}}')
    while read -r x y; do
        [ -z "$x" ] && continue
        ended && return 1
        for dy in 6 12 18 24 30 36; do
            before=$(count "(relation -1)")
            xdotool mousemove "$x" $((y + dy)); sleep 0.08
            if [ "$(count "(relation -1)")" -gt "$before" ]; then
                xdotool mousedown 3; sleep 0.25; xdotool mouseup 3
                return 0
            fi
        done
    done <<<"$bars"
    return 1
}

wait_log "mainmenu: ready" 120 || { say "the main menu did not come up"; finish 1; }
sleep 2
shot 1-menu
click 512 460 # "Новая игра"
wait_log "mainmenu: new game" 20
sleep 1
shot 2-new-game
click 512 380 # the bear tribe
wait_log "Loading: level_10_cave.xml" 60 || { say "the campaign did not start"; finish 1; }
wait_log "Team panel: slot 2 for" 120 || { say "the battle was not built"; finish 1; }
sleep 2
shot 3-battle

# A new order once the last one has had its time (its wolf may be dead, its
# fighters idle); sooner ones would break off the blows under way.
fought=0
ordered=-100
end=$((SECONDS + 300))
while [ $SECONDS -lt $end ] && ! ended && running; do
    if [ $((SECONDS - ordered)) -ge 8 ]; then
        select_all
        order_attack && ordered=$SECONDS
    fi
    # The end is shown before the game goes on to the map.
    ended && break
    resume_if_paused
    sleep 1
    if [ $fought -eq 0 ] && [ $ordered -ge 0 ] && [ $((SECONDS - ordered)) -ge 3 ]; then
        shot 4-fight
        fought=1
    fi
done
[ $fought -eq 0 ] && shot 4-fight
wait_log "Arena end: " 5 || { say "the battle did not end in time"; finish 1; }
shot 5-battle-end
# A battle that ended while paused goes on to the map once the game runs.
for ((i = 0; i < 60; ++i)); do
    wait_log "Global map: built" 1 && break
    resume_if_paused
done
wait_log "Global map: built" 5 || { say "the map did not come"; finish 1; }
sleep 3
shot 6-map
say "$(grep -a "Arena end: \(won\|lost\)" "$LOG" | head -1 | cut -d: -f2-)"
finish 0

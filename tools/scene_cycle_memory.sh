#!/bin/bash
# Plays scene cycles in one run of the game and prints its resident memory
# at the start of each: a new game from the profile menu, the first hunt
# (allies of the player's tribe against two wolves) fought to its end, the
# global map, and back to the menu as the escape menu's "Главное меню" does.
# Memory that stays behind after a battle or a new game shows as growth
# from one cycle to the next. Copies a built base folder to a temporary
# folder and runs the game there under an X server of its own with a fixed
# frame step; P is pressed when the game pauses itself at a blow.
#
# Usage: scene_cycle_memory.sh [built base folder] [cycles]
#   (defaults: build-rel/base of the source tree, 6 cycles)
# Lines read "cycle N: VmRSS K kB".
set -u
HERE=$(cd "$(dirname "$0")" && pwd)
BASE_IN=$(cd "${1:-$HERE/../build-rel/base}" && pwd) || exit 2
CYCLES=${2:-6}
[ -x "$BASE_IN/qel" ] || { echo "no program $BASE_IN/qel" >&2; exit 2; }
if [ -z "${SCENE_CYCLE_INNER:-}" ]; then
    export SCENE_CYCLE_INNER=1
    exec xvfb-run -a -s "-screen 0 1024x768x24 +extension GLX" "$0" "$BASE_IN" "$CYCLES"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/qel-cycles-XXXXXX")
trap 'rm -rf "$work"' EXIT
cp -r "$BASE_IN/." "$work/"
rm -rf "$work/log.out" "$work/saves"
mkdir -p "$work/saves/Default"
cp -r "$HERE/../testing/fixtures/profile/." "$work/saves/Default/"
printf '\nn_fixedstep 50\n' >>"$work/qel.cfg"

script() { # name, body of ON_CREATE, body of ON_TIME
    printf '#include duravo\nvoid ON_CREATE()\n{\n%s\n}\nvoid ON_TIME(int id)\n{\n%s\n}\nexport ON_CREATE;\nexport ON_TIME;\n' \
        "$2" "$3" >"$work/scripts/$1"
}
script cycle_start.scv '    gamestate.SetCurrentProfile("Default");
    gamestate.SetPlayableBrood(2);
    self->CreateTimer(300, 1);' '    WriteLog("cycle: new game");
    gamestate.NewGame();'
script cycle_leave.scv '    self->CreateTimer(3000, 1);' '    WriteLog("cycle: to the main menu");
    gamestate.SetActiveState(0);
    scene.Delete(255);
    scene.Load("Start.XML");'
cat >"$work/story_tutorial.xml" <<'EOF'
<root>
  <main att_table="hunt" win_event="wolf_pack" win_event_start="2" win_event_wait="24"/>
  <spawn_places name="player_place" x="0.5" y="0.12" radius="40"/>
  <spawn_places name="allies" x="0.47" y="0.44" radius="120"/>
  <spawn_places name="enemy_place" x="0.50" y="0.52" radius="40"/>
  <characters name="woman_2" brood="playable" place="player_place" mood="protection"/>
  <characters name="warrior_4" brood="playable" place="allies" npc="1" mood="attack">
    <weapons name="Тяжёлое копьё" skill="fine" material="obsidian"/>
  </characters>
  <characters name="warrior_3" brood="playable" place="allies" npc="1" mood="attack">
    <weapons name="Топор" skill="fine" material="obsidian"/>
  </characters>
  <characters name="woman_1" brood="playable" place="allies" npc="1" mood="attack">
    <weapons name="Лук" skill="fine" material="wood"/>
    <weapons name="Нож" material="flint"/>
  </characters>
  <characters name="shaman_1" brood="playable" place="allies" npc="1" mood="attack">
    <weapons name="Посох" material="wood"/>
  </characters>
  <characters name="wolf" brood="wolfs" place="enemy_place" mood="attack" condition_to_win="dead"/>
  <characters name="wolf" brood="wolfs" place="enemy_place" mood="attack" condition_to_win="dead"/>
  <reward name="meat" count="20"/>
</root>
EOF
# The profile menu starts the cycle; the map leaves for it; the cave hunt
# shows no lesson.
python3 - "$work" <<'EOF'
import sys
d = sys.argv[1]
def rd(n): return open(f"{d}/{n}", encoding="latin-1").read()
def wr(n, s): open(f"{d}/{n}", "w", encoding="latin-1").write(s)
wr("Start.XML", rd("start_profiles.xml").replace("profile_menu.scv", "cycle_start.scv"))
wr("level_10_cave.xml", rd("level_10_cave.xml").replace('name="tutorial_obj"', 'name="no_lessons"'))
m = rd("Start_Global.xml")
at = m.index("<dynamic_objects>") + len("<dynamic_objects>")
wr("Start_Global.xml", m[:at] + '''
    <object name="cycler" UID="9990" scriptname="scripts\\cycle_leave.scv">
      <position owner_bone_id="0" bonecount="1"><bones><bone bone_id="0" parent_bone_id="-1" radius="1">
        <position x="0" y="0" z="-450"/><bbox x="1" y="1" z="1"/></bone></bones></position>
    </object>''' + m[at:])
EOF

log="$work/log.out"
(cd "$work" && QEL_UNATTENDED=1 exec ./qel >"$work/stdout.txt" 2>&1) &
pid=$!
seen=0 last= still=0
# At most an hour; a cycle takes a few minutes of a loaded machine.
for ((i = 0; i < 7200 && seen <= CYCLES; ++i)); do
    kill -0 "$pid" 2>/dev/null || { echo "the program ended" >&2; tail -20 "$log" >&2; exit 1; }
    n=$(grep -ac "cycle: new game" "$log" 2>/dev/null)
    if [ "${n:-0}" -gt "$seen" ]; then
        seen=$n
        echo "cycle $seen: VmRSS $(awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status") kB"
    fi
    # The game pauses itself when a wolf strikes an idle fighter: go on.
    now=$(grep -a "Frame [0-9]*: frame clock" "$log" 2>/dev/null | tail -1 | sed 's/.*game time //')
    if [ -n "$now" ] && [ "$now" = "$last" ]; then still=$((still + 1)); else still=0; fi
    last=$now
    if [ "$still" -ge 6 ] && grep -aq "cycle: new game" "$log"; then
        xdotool keydown p && sleep 0.4 && xdotool keyup p
        still=0
    fi
    sleep 0.5
done
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null

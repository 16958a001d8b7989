"""The callgrind profile reader: compressed names shared between a function
and the calls to it, a call's inclusive cost kept apart from the caller's
own, and calls counted by caller."""
import pytest

from benchmarks.callgrind import Profile

# frame (own 5) calls update twice (inclusive 50) and SDL_Flip twice
# (inclusive 20); update (own 10) calls SDL_FillRect four times (inclusive
# 40), in another object file. Names are given once and referred to by
# number after, and a callee's name is first given in its call.
PROFILE = """# callgrind format
version: 1
creator: callgrind-3.19.0
positions: line
events: Ir
summary: 75

ob=(1) /build/game
fl=(1) game.cpp
fn=(1) frame
0 5
cfn=(2) update
calls=2 0
0 50
cfn=(3) SDL_Flip
cob=(2) /lib/libSDL.so
calls=2 0
0 20

fn=(2)
fi=(2) inline.h
0 10
cob=(2)
cfn=(4) SDL_FillRect
calls=4 0
0 40

ob=(2)
fl=(3) sdl.c
fn=(4)
0 40
fn=(3)
0 20

totals: 75
"""


@pytest.fixture
def profile(tmp_path):
    path = tmp_path / "callgrind.out"
    path.write_text(PROFILE)
    return Profile(str(path))


def test_costs_go_to_the_function_and_object_file_they_were_spent_in(profile):
    assert profile.total == 75
    assert dict(profile.own) == {"frame": 5, "update": 10, "SDL_FillRect": 40, "SDL_Flip": 20}
    assert dict(profile.own_by_object) == {"/build/game": 15, "/lib/libSDL.so": 60}


def test_calls_count_their_inclusive_cost_and_their_caller(profile):
    assert dict(profile.inclusive) == {"update": 50, "SDL_Flip": 20, "SDL_FillRect": 40}
    assert profile.calls["SDL_FillRect"] == 4
    assert dict(profile.calls_from) == {("frame", "update"): 2, ("frame", "SDL_Flip"): 2,
                                        ("update", "SDL_FillRect"): 4}
    assert profile.calls_to("SDL_") == 6


@pytest.mark.parametrize("text, found", [
    ("Fill", "SDL_FillRect"),
    ("SDL_", None),
    ("absent", None),
], ids=["one", "several", "none"])
def test_a_function_is_found_by_part_of_its_name_only_when_one_matches(profile, text, found):
    if found is None:
        with pytest.raises(ValueError):
            profile.function(text)
    else:
        assert profile.function(text) == found

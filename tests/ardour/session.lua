-- What the Ardour session test sets on its two plug-in instances and what it expects back, shared
-- by the script that builds the session and the one that reopens it.

local S = {}

S.pluginName = "VARNOK COMP Free"
S.sampleRate = 48000

-- The dummy backend feeds every capture port with this constant signal; both tracks record-monitor
-- it, so the plug-ins always see a steady -6.02 dBFS and settle to a steady output level.
S.device = "DC -6dBFS (+.5)"
S.inputDb = 20 * math.log(0.5, 10)

-- Parameter indices as Ardour lists them (the plug-in's layout order).
S.thresh, S.ratio, S.attack, S.release, S.makeup, S.inGain, S.outGain = 0, 1, 2, 3, 4, 5, 6

-- Plain values of the normalised positions Ardour sets: the linear ranges, and ratio's range of
-- 1 .. 60 whose centre (0.5) is 4.
local function linear(from, to, n) return from + (to - from) * n end
local ratioSkew = math.log(0.5) / math.log(3 / 59)
local function ratioAt(n) return 1 + 59 * n ^ (1 / ratioSkew) end

-- The two instances: one set parameter by parameter, one through a factory program (which Ardour
-- lists as a preset of the plug-in) and then two parameters, one of them the program's threshold:
-- Ardour selects the program again before it hands back the saved state, and the edit must still
-- win. Each instance gets its own settings and so its own steady output level on the DC input:
-- the static curve well above the soft knee, then the makeup and output gains.
S.tracks = {
    {
        name = "Comp 1",
        params = { [S.thresh] = 0.25, [S.ratio] = 0.75, [S.makeup] = 0.5 },
        plain = { thresh = linear(-60, 0, 0.25), ratio = ratioAt(0.75), makeup = linear(-12, 24, 0.5), outGain = 0 },
    },
    {
        name = "Comp 2",
        program = "Bass Tight",
        params = { [S.outGain] = 0.375, [S.thresh] = 0.6 },
        plain = { thresh = linear(-60, 0, 0.6), ratio = 6, makeup = 5, outGain = linear(-24, 24, 0.375) },
    },
}

function S.expectedDb(t)
    local p = t.plain
    return p.thresh + (S.inputDb - p.thresh) / p.ratio + p.makeup + p.outGain
end

S.levelToleranceDb = 0.25

-- Failures are collected, printed, and turned into the exit code at the end.
S.failures = 0
function S.check(ok, what)
    if not ok then
        S.failures = S.failures + 1
        print("FAIL: " .. what)
    end
    return ok
end

function S.near(a, b, tolerance) return a ~= nil and b ~= nil and math.abs(a - b) <= tolerance end

-- The dummy backend with the DC generator on its capture ports; set before the session opens.
function S.useDummyBackend()
    local backend = AudioEngine:set_backend("None (Dummy)", "", "")
    assert(backend, "no dummy backend")
    assert(backend:set_device_name(S.device) == 0, "the dummy backend has no device " .. S.device)
end

-- The plug-in insert on a track: the first processor of the plug-in's name.
function S.findPlugin(route)
    local i = 0
    while true do
        local proc = route:nth_plugin(i)
        if proc:isnil() then return nil end
        if proc:name() == S.pluginName then return proc end
        i = i + 1
    end
end

-- Lets the engine run until the compressors have settled, then takes the highest peak of each
-- track's two channels over a further stretch (after the plug-ins, at the track's meter).
function S.measure(routes)
    assert(ARDOUR.LuaAPI.wait_for_process_callback(100, 20000), "the engine does not run")
    for _, route in ipairs(routes) do route:peak_meter():reset_max() end
    assert(ARDOUR.LuaAPI.wait_for_process_callback(25, 10000), "the engine stopped")
    local levels = {}
    for i, route in ipairs(routes) do
        local meter = route:peak_meter()
        levels[i] = { meter:meter_level(0, ARDOUR.MeterType.MeterMaxPeak),
                      meter:meter_level(1, ARDOUR.MeterType.MeterMaxPeak) }
    end
    return levels
end

function S.checkLevels(routes, levels)
    for i, t in ipairs(S.tracks) do
        local want = S.expectedDb(t)
        for c = 1, 2 do
            local got = levels[i][c]
            print(string.format("%s channel %d: %.3f dBFS (expected %.3f, input %.3f)", t.name, c, got, want, S.inputDb))
            S.check(S.near(got, want, S.levelToleranceDb),
                    string.format("%s channel %d is at %.3f dBFS, not %.3f", t.name, c, got, want))
        end
    end
end

-- The session folder's file of what Ardour showed of each instance after it was set up: one line
-- per parameter, "<track>\t<index>\t<normalised value>", and "<track>\tprogram\t<index>".
function S.recordFile(dir) return ARDOUR.LuaAPI.build_filename(dir, "expected.txt") end

function S.exitCode()
    if S.failures > 0 then
        print(S.failures .. " check(s) failed")
        return 1
    end
    return 0
end

return S

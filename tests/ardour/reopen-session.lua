-- Reopens the saved session in a fresh process: each instance shows the same settings as when the
-- session was saved and compresses as before; saves the reopened state as the snapshot "reopened".
-- usage: ardour7-lua reopen-session.lua <session folder> <session name>

local here = debug.getinfo(1, "S").source:match("^@(.*/)") or "./"
local S = dofile(here .. "session.lua")
local dir, name = arg[1], arg[2]

S.useDummyBackend()
assert(load_session(dir, name), "cannot open the session in " .. dir)

local expected = {}
for line in io.lines(S.recordFile(dir)) do
    local track, index, value = line:match("^(.-)\t(%d+)\t(.+)$")
    if track then
        expected[track] = expected[track] or {}
        expected[track][tonumber(index)] = tonumber(value)
    end
end

local routes = {}
for i, t in ipairs(S.tracks) do
    local route = Session:route_by_name(t.name)
    assert(not route:isnil(), "the reopened session has no track " .. t.name)
    routes[i] = route
    local proc = S.findPlugin(route)
    assert(proc, t.name .. " lost its plug-in")
    local want = expected[t.name]
    S.check(want ~= nil, "nothing recorded for " .. t.name)
    for index, value in pairs(want or {}) do
        local got = ARDOUR.LuaAPI.get_processor_param(proc, index, true)
        S.check(S.near(got, value, 1e-6),
                string.format("%s parameter %d reads %s after reopening, was %s", t.name, index, got, value))
    end
end

S.checkLevels(routes, S.measure(routes))

S.check(Session:save_state("reopened", false, false, false, false, false) == 0, "cannot save the snapshot")
close_session()
os.exit(S.exitCode())

-- Builds the session for the test in Ardour's own window: one stereo track with the plug-in at its
-- settings as they come, saved.
-- usage: ardour7-lua gui-session.lua <session folder> <session name>

local here = debug.getinfo(1, "S").source:match("^@(.*/)") or "./"
local S = dofile(here .. "session.lua")
local dir, name = arg[1], arg[2]

S.useDummyBackend()
assert(create_session(dir, name, S.sampleRate), "cannot create the session in " .. dir)

local tracks = Session:new_audio_track(2, 2, nil, 1, "Comp", ARDOUR.PresentationInfo.max_order,
                                       ARDOUR.TrackMode.Normal, true)
assert(tracks:size() == 1, "Ardour made " .. tracks:size() .. " tracks")
local proc = ARDOUR.LuaAPI.new_plugin(Session, S.pluginName, ARDOUR.PluginType.VST3, "")
assert(not proc:isnil(), "Ardour does not know the plug-in: its scan cache has no entry for the bundle")
assert(tracks:front():add_processor_by_index(proc, 0, nil, true) == 0, "cannot insert the plug-in")

assert(Session:save_state("", false, false, false, false, false) == 0, "cannot save the session")
close_session()

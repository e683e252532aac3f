-- Builds the session: two stereo tracks with the plug-in on each, given different settings through
-- Ardour's own controls (normalised 0..1) and a factory program; checks what Ardour shows of them
-- and that each compresses as set; records what Ardour showed; saves.
-- usage: ardour7-lua create-session.lua <session folder> <session name>

local here = debug.getinfo(1, "S").source:match("^@(.*/)") or "./"
local S = dofile(here .. "session.lua")
local dir, name = arg[1], arg[2]

S.useDummyBackend()
assert(create_session(dir, name, S.sampleRate), "cannot create the session in " .. dir)

local routes, record = {}, {}
local tracks = Session:new_audio_track(2, 2, nil, #S.tracks, "Comp", ARDOUR.PresentationInfo.max_order,
                                       ARDOUR.TrackMode.Normal, true)
assert(tracks:size() == #S.tracks, "Ardour made " .. tracks:size() .. " tracks")

local i = 0
for track in tracks:iter() do
    i = i + 1
    local t = S.tracks[i]
    S.check(track:name() == t.name, "track " .. i .. " is named " .. track:name())
    -- Always pass the input on, transport stopped and not armed.
    track:monitoring_control():set_value(ARDOUR.MonitorChoice.MonitorInput, PBD.GroupControlDisposition.NoGroup)

    local proc = ARDOUR.LuaAPI.new_plugin(Session, S.pluginName, ARDOUR.PluginType.VST3, "")
    assert(not proc:isnil(), "Ardour does not know the plug-in: its scan cache has no entry for the bundle")
    assert(track:add_processor_by_index(proc, 0, nil, true) == 0, "cannot insert the plug-in on " .. t.name)
    local insert = proc:to_insert()
    S.check(insert:input_streams():n_audio() == 2 and insert:output_streams():n_audio() == 2,
            t.name .. ": the plug-in is not configured for two channels in and out")

    if t.program then
        local plugin = insert:plugin(0)
        local preset = plugin:preset_by_label(t.program)
        assert(preset and preset.valid, "Ardour lists no preset " .. t.program)
        assert(plugin:load_preset(preset), "cannot load the preset " .. t.program)
        -- The program arrives with the next process calls; the parameters set below come after it.
        assert(ARDOUR.LuaAPI.wait_for_process_callback(4, 10000), "the engine does not run")
        local index = tonumber(preset.uri:match(":(%d+)$"))
        record[#record + 1] = string.format("%s\tprogram\t%d", t.name, index)
    end
    for index, value in pairs(t.params) do
        S.check(ARDOUR.LuaAPI.set_processor_param(proc, index, value), t.name .. ": cannot set parameter " .. index)
    end
    routes[i] = track
end

assert(ARDOUR.LuaAPI.wait_for_process_callback(4, 10000), "the engine does not run")
for i, t in ipairs(S.tracks) do
    local proc = S.findPlugin(routes[i])
    local plugin = proc:to_insert():plugin(0)
    for index = 0, plugin:parameter_count() - 1 do
        if plugin:parameter_is_control(index) and plugin:parameter_is_input(index) then
            local value = ARDOUR.LuaAPI.get_processor_param(proc, index, true)
            if t.params[index] then
                S.check(S.near(value, t.params[index], 1e-6),
                        string.format("%s parameter %d reads %s, set to %s", t.name, index, value, t.params[index]))
            end
            record[#record + 1] = string.format("%s\t%d\t%.9g", t.name, index, value)
        end
    end
end

S.checkLevels(routes, S.measure(routes))

local file = assert(io.open(S.recordFile(dir), "w"))
file:write(table.concat(record, "\n"), "\n")
file:close()

S.check(Session:save_state("", false, false, false, false, false) == 0, "cannot save the session")
close_session()
os.exit(S.exitCode())

-- A headless Ardour session (Dummy backend) that puts Lyvo Quenlo on four tracks, rolls the
-- transport for a second, saves, reloads and reads the plug-ins' parameters back.
-- Run by scripts/check-ardour as: ardour7-lua ardour-session.lua SESSION_FOLDER [discover]
-- Ardour uses a VST3 bundle only after a session start has discovered it and its scanner has
-- scanned it: "discover" only creates a session, so that the scanner can run in between.
local folder = assert(arg[1], "usage: ardour7-lua ardour-session.lua SESSION_FOLDER [discover]")
local name = "quenlo-check"

-- Lua must hold no reference to a session object (route, processor, plug-in) when the session
-- closes: Ardour tears its graph down then, and a reference kept past that crashes or hangs it.
-- Session objects are therefore only held in locals of loop bodies, and collected here.
local function drop_references_and_close()
  collectgarbage()
  collectgarbage()
  close_session()
end

-- The index of a plug-in parameter by its label.
local function param_index(proc, label)
  local plug = proc:to_insert():plugin(0)
  for i = 0, plug:parameter_count() - 1 do
    if plug:parameter_label(i) == label then return i end
  end
  error("no parameter " .. label)
end

assert(AudioEngine:set_backend("None (Dummy)", "", ""), "the Dummy backend is missing")
assert(create_session(folder, name, 48000), "the session could not be created")
if arg[2] == "discover" then
  drop_references_and_close()
  print("check-ardour: discovered")
  return
end

-- Several instances, as a real session has: each gets its own values to bring back.
local TRACKS = 4
local function volume_of(n) return 0.2 * n end

for n = 1, TRACKS do
  local track = Session:new_audio_track(1, 2, nil, 1, "Quenlo " .. n,
                                        ARDOUR.PresentationInfo.max_order,
                                        ARDOUR.TrackMode.Normal, true, false):front()
  local proc = ARDOUR.LuaAPI.new_plugin(Session, "Lyvo Quenlo", ARDOUR.PluginType.VST3, "")
  assert(not proc:isnil(), "Ardour does not know the plug-in")
  assert(track:add_processor_by_index(proc, 0, nil, true) == 0, "the plug-in could not be inserted")
  print("inserted " .. proc:display_name() .. " on " .. track:name())
  assert(ARDOUR.LuaAPI.set_processor_param(proc, param_index(proc, "Take Volume"), volume_of(n)))
  assert(ARDOUR.LuaAPI.set_processor_param(proc, param_index(proc, "Take On"), 0))
end

Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep(1000000)
local rolled = Session:transport_sample()
Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep(200000)
assert(rolled > 0, "the transport did not roll")
print("rolled to sample " .. rolled)

assert(Session:save_state("", false, false, false, false, false) == 0, "the session could not be saved")
drop_references_and_close()

assert(load_session(folder, name), "the session could not be loaded again")
for n = 1, TRACKS do
  local again = Session:route_by_name("Quenlo " .. n):nth_plugin(0)
  assert(not again:isnil(), "the plug-in is gone after reloading")
  local volume = ARDOUR.LuaAPI.get_processor_param(again, param_index(again, "Take Volume"), false)
  local take_on = ARDOUR.LuaAPI.get_processor_param(again, param_index(again, "Take On"), false)
  print(string.format("reloaded take_volume %.4f take_on %.1f", volume, take_on))
  assert(math.abs(volume - volume_of(n)) < 1e-4 and take_on == 0,
         "the parameters did not come back")
end
drop_references_and_close()
print("check-ardour: session OK")

-- Drives Ardour's headless session tool (ardour7-lua) for the Ardour tests, one step a call:
--   session.lua create DIR TYPE ID OUT POINT...  a bus with the test signal and Ossel (TYPE LV2 or
--                                                VST3, ID its URI or class ID), DAMPING set to
--                                                25 %, automation from the POINTs, saved, exported
--   session.lua reopen DIR OUT                   the saved session opened again and exported
--   session.lua preset DIR                       a preset of Ossel (a VST3) saved with TIME at
--                                                30 %, then loaded over TIME at 80 %
--   session.lua noise DIR OUT                    the test signal alone, exported (the input)
-- A POINT is SAMPLE:CONTROL:VALUE, its value from 0 to 1 over the control's range. Every export
-- is 32-bit float WAV at 48 kHz in 512-sample cycles. Every step prints the values Ardour shows
-- for the plug-in's controls: "value NAME VALUE"; its last line is "done".
local command, dir = arg[1], arg[2]
local rate, cycle, length = 48000, 512, 300000
local exportPreset = "0b1d7c6e-5a0f-4f59-9d7e-0553e1a0c0de"

local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
assert (backend, "no dummy backend")
backend:set_sample_rate (rate)
backend:set_buffer_size (cycle)
assert (AudioEngine:start (false) == 0, "the engine did not start")

-- Ossel, second on the session's one bus.
local function ossel ()
	for route in Session:get_routes ():iter () do
		if not route:is_master () and not route:is_monitor () then
			return route:nth_plugin (1)
		end
	end
	assert (false, "no bus")
end

-- The plug-in's control inputs by name: the n-th control as Ardour counts them (outputs
-- included), and the parameter's own index.
local function controls (proc)
	local plug = proc:to_insert ():plugin (0)
	local result, n = {}, 0
	for i = 0, plug:parameter_count () - 1 do
		if plug:parameter_is_control (i) then
			if plug:parameter_is_input (i) then
				result[plug:parameter_label (i)] = { n = n, index = i }
			end
			n = n + 1
		end
	end
	return result
end

local function printValues (proc)
	for name, control in pairs (controls (proc)) do
		local n = control.n
		local value, ok = ARDOUR.LuaAPI.get_processor_param (proc, n, true)
		print (string.format ("value %s %.4f", name, value))
	end
end

local function export (out)
	local e = Session:simple_export ()
	local folder, name = out:match ("^(.*)/([^/]*)%.wav$")
	e:set_folder (folder)
	e:set_name (name)
	e:set_range (0, length)
	assert (e:set_preset (exportPreset), "no export preset")
	assert (e:run_export (), "the export failed")
	-- Ardour 7.3's export ends its last cycle on the process thread after run_export has returned,
	-- and Lua collecting the export object meanwhile, or during the session's close, corrupts
	-- its heap now and then (with no plug-in of ours in the session too): wait, then collect.
	ARDOUR.LuaAPI.usleep (500000)
	e = nil
	collectgarbage ()
end

-- A point of the control's automation, its value given from 0 to 1 over the control's range
-- (which is the normalised value for a VST3, the parameter's own units for an LV2).
local function point (proc, name, sample, value)
	local control = controls (proc)[name]
	assert (control, "no control " .. name)
	local al, cl, pd = ARDOUR.LuaAPI.plugin_automation (proc, control.n)
	cl:set_interpolation (Evoral.InterpolationStyle.Discrete)
	cl:add (Temporal.timepos_t (sample), pd.lower + value * (pd.upper - pd.lower), false, false)
	local parameter = Evoral.Parameter (ARDOUR.AutomationType.PluginAutomation, 0, control.index)
	proc:to_insert ():to_automatable ():automation_control (parameter, false)
		:set_automation_state (ARDOUR.AutoState.Play)
end

if command == "create" or command == "noise" then
	assert (create_session (dir, "ossel", rate), "no session")
	local routes = Session:new_audio_route (2, 2, nil, 1, "Bus", ARDOUR.PresentationInfo.Flag.AudioBus, -1)
	local bus = routes:front ()
	local signal = ARDOUR.LuaAPI.new_plugin (Session, "Ossel test signal", ARDOUR.PluginType.Lua, "")
	assert (not signal:isnil (), "no test signal")
	assert (bus:add_processor_by_index (signal, 0, nil, true) == 0)
	local out = arg[3]
	if command == "create" then
		local kind = arg[3] == "LV2" and ARDOUR.PluginType.LV2 or ARDOUR.PluginType.VST3
		local proc = ARDOUR.LuaAPI.new_plugin (Session, arg[4], kind, "")
		assert (not proc:isnil (), "no plug-in " .. arg[4])
		assert (bus:add_processor_by_index (proc, 1, nil, true) == 0)
		out = arg[5]
		printValues (proc)
		-- A value set by hand, kept by the session.
		local damping = controls (proc)["DAMPING"]
		local al, cl, pd = ARDOUR.LuaAPI.plugin_automation (proc, damping.n)
		assert (ARDOUR.LuaAPI.set_processor_param (proc, damping.n, pd.lower + 0.25 * (pd.upper - pd.lower)))
		for i = 6, #arg do
			local sample, name, value = arg[i]:match ("^(%d+):(%w+):([%d.]+)$")
			assert (sample, "not a point: " .. arg[i])
			point (proc, name, tonumber (sample), tonumber (value))
		end
	end
	Session:save_state ("", false, false, false, false, false)
	export (out)
elseif command == "reopen" then
	assert (load_session (dir, "ossel"), "no session")
	printValues (ossel ())
	export (arg[3])
elseif command == "preset" then
	assert (load_session (dir, "ossel"), "no session")
	local proc = ossel ()
	local plug = proc:to_insert ():plugin (0)
	local time = controls (proc)["TIME"].n
	-- Saved with TIME at 30 %, loaded over TIME at 80 %: Ardour shows 30 % again.
	assert (ARDOUR.LuaAPI.set_processor_param (proc, time, 0.3))
	ARDOUR.LuaAPI.usleep (200000) -- a few cycles take the value to the plug-in
	local saved = plug:save_preset ("Ardour test")
	assert (saved, "the preset was not saved")
	print ("preset saved")
	assert (ARDOUR.LuaAPI.set_processor_param (proc, time, 0.8))
	ARDOUR.LuaAPI.usleep (200000)
	local record = plug:preset_by_label ("Ardour test")
	assert (record, "no such preset")
	assert (plug:load_preset (record), "the preset did not load")
	print ("preset loaded")
	ARDOUR.LuaAPI.usleep (200000)
	printValues (proc)
end
close_session ()
print ("done")

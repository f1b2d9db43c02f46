ardour {
	["type"]    = "dsp",
	name        = "Ossel test signal",
	category    = "Utility",
	license     = "AGPL-3.0-or-later",
	author      = "Ossel",
	description = [[Noise that is a function of the transport position alone, and silence while
the transport stands, so that every run of a session gets the same input (Ardour's own noise
generator goes on between runs).]]
}

function dsp_ioconfig ()
	return { { audio_in = 2, audio_out = 2 } }
end

-- splitmix64's mix of the sample's position and channel: white noise at -12 dBFS peak.
local function noise (position, channel)
	local z = position * 2 + channel
	z = (z ~ (z >> 30)) * 0xbf58476d1ce4e5b9
	z = (z ~ (z >> 27)) * 0x94d049bb133111eb
	z = z ~ (z >> 31)
	return ((z >> 40) / 16777216.0 - 0.5) * 0.5
end

function dsp_run (ins, outs, n_samples)
	local rolling = Session:transport_rolling ()
	local start = Session:transport_sample ()
	for c = 1, #outs do
		local out = outs[c]:array ()
		for i = 1, n_samples do
			out[i] = rolling and noise (start + i - 1, c) or 0
		end
	end
end

-- Replaced by the demo's update.
return { text = "welcome to gamecore", color = { r = 220, g = 220, b = 255 } }

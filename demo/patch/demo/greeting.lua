-- Shipped with the update: the greeting the patched game shows.
return { text = "patched by the update", color = { r = 255, g = 190, b = 90 } }

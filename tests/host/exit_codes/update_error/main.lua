-- Fails every frame: under --strict the run must still end, after the first.
function Start() end
function Update() local t = nil; return t.field end

function Stop() end

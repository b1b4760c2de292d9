#pragma once
// Placeholder until the picture layer lands.
namespace picture { class Picture; }

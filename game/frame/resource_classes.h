// What the resource tables use of the engine's model and shader technique classes: a model's
// material list and its copy, and a technique's parameters by name. The tables see every bound
// resource as a CQxResource; this record is the one place that knows the concrete classes, so the
// tables work the same over the engine's classes and over the small classes of the tests.
// The default record (resource_classes.cpp) is the engine's: CQxModel and CQxGxShaderTechnique.
#pragma once

class CQxResource;
class CQxMaterial;
class CQxGxShaderParam;
class CQxGxShaderTechnique;

struct ResourceClassLink {
  int (*modelMaterialCount)(CQxResource* model);                 // 0 for none
  CQxMaterial* (*modelMaterial)(CQxResource* model, int index);  // null outside 0..count-1
  // A new model that shares the original's data with a material list of its own; null on failure.
  CQxResource* (*copyModel)(CQxResource* model);
  // The copy's own parts; the shared data stays with the original.
  void (*deleteModelCopy)(CQxResource* copy);
  // The technique as a material holds it.
  CQxGxShaderTechnique* (*technique)(CQxResource* technique);
  CQxGxShaderParam* (*techniqueParam)(CQxResource* technique, const char* name);  // null when absent
  // Draws the model with the graphics module's current matrices; nothing without a graphics module.
  void (*renderModel)(CQxResource* model);
};

// The record in use; a test may point it at its own and the game's reset puts the default back.
extern const ResourceClassLink* gResourceClassLink;
const ResourceClassLink* DefaultResourceClassLink();

#pragma once
// The editor model: the open project, the selection, whole-state undo and redo, the clipboard
// and the edits every panel makes through it.

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/MathTypes.h"
#include "studio/editing/model/Snapshot.h"
#include "studio/projects/DevSigningKey.h"
#include "studio/projects/Project.h"

namespace brivel {
class BasePart;
class Instance;
class Value;
}  // namespace brivel

namespace studio {

// The one editor of the studio. Panels keep no copy of the scene: they read the project's tree
// each frame and change it only through these operations, each of which is one undo step. Undo
// and redo rebuild the whole data model, so everything outside holds instances weakly and finds
// them again (by stable id) afterwards. UI thread only; never copied.
//
// The change protocol of every edit: beginChange(name) before the first modification, change the
// instances, then set project.dirty and raise project.changeCounter; cancelChange() instead when
// nothing changed. A continuous gesture calls beginChange once, so it is one step.
class Editor {
public:
    // A request to show a script in the script editor.
    struct ScriptRequest {
        std::string id;         // stable id of the script instance
        std::int32_t line = 0;  // 1-based line to show; 0 shows the script where it is
    };

    Editor();
    Editor(const Editor&) = delete;
    Editor& operator=(const Editor&) = delete;
    ~Editor();

    Project project;
    DevSigningKey signingKey;
    // Where inserts and pastes land by default; the viewport stores its placement point here.
    brivel::Vec3 insertPoint;
    // Scripts to show, oldest first; the script editor drains the queue each frame.
    std::vector<ScriptRequest> scriptRequests;
    // The stored selection in order; entries may have expired (see selection()).
    std::vector<std::weak_ptr<brivel::Instance>> selected;
    std::deque<Snapshot> undoStack;  // states before the last changes, newest at the back
    std::deque<Snapshot> redoStack;  // states undone, newest at the back
    std::vector<nlohmann::json> clipboard;  // subtree documents of the copied instances, in order
    // Raised by every selection change; panels compare it with the value they saw last.
    std::uint64_t selectionRevision = 0;

    // --- Selection ---

    // The stored entries that are alive, not destroyed and have a parent, in selection order.
    std::vector<std::shared_ptr<brivel::Instance>> selection() const;
    // The last element of selection(), or null.
    std::shared_ptr<brivel::Instance> primarySelection() const;
    // True when a stored entry resolves to that instance as selection() counts them.
    bool isSelected(const brivel::Instance* instance) const;
    // Not additive: empties the selection first. Appends the instance when it is not null and not
    // already selected. Always raises selectionRevision.
    void select(const std::shared_ptr<brivel::Instance>& instance, bool additive);
    // Removes a selected instance (every entry of it) or appends one that is not; null does
    // nothing.
    void toggleSelect(const std::shared_ptr<brivel::Instance>& instance);
    // The non-null instances in the given order, duplicates kept.
    void setSelection(const std::vector<std::shared_ptr<brivel::Instance>>& instances);
    // Empties a selection that is not empty; an empty one is left alone (no revision change).
    void clearSelection();
    // Every BasePart among the selected instances and their descendants (depth first, child
    // order), each once.
    std::vector<brivel::BasePart*> selectedParts() const;
    // The world box around the oriented boxes of selectedParts(). False, outputs untouched, when
    // there is no part.
    bool selectionBounds(brivel::Vec3& center, brivel::Vec3& size) const;

    // --- History ---

    // Records the current state as the undo step `name`, empties the redo history and trims the
    // undo history to its limits (kMaxUndoSteps, kMaxUndoBytes; the newest step always stays).
    // Returns the step's id for withdrawChange; ids are never reused.
    std::uint64_t beginChange(const std::string& name);
    // Withdraws the newest undo step, restoring nothing: the change it announced did not happen.
    void cancelChange();
    // Withdraws the step `step` only while it is still the newest undo step. A gesture that ends
    // without a change uses this, so it never withdraws a step another action recorded meanwhile
    // (and a step undone meanwhile is not its to withdraw). False, nothing changed, otherwise.
    bool withdrawChange(std::uint64_t step);
    // Steps back once. False when there is nothing to undo or the state cannot be rebuilt ("Undo
    // failed: ..." in the output log; that step and the current state's capture are dropped).
    bool undo();
    // The mirror of undo, over the redo history.
    bool redo();
    // Empties both histories.
    void resetHistory();
    // Removes the chunk files under "terrain/meshes/" that neither a MeshPart of the scene nor a
    // step of either history shows, so that no step, when restored, names a file that is gone.
    void pruneChunkFiles();
    // Takes over a new or opened project: selection, history, clipboard and script requests are
    // emptied; filesRevision and selectionRevision move; dirty and changeCounter stay the new
    // project's.
    void replaceProject(Project&& replacement);
    // The current state as a snapshot named `name`. A place that cannot be written leaves
    // placeJson empty and logs "Undo snapshot failed: ...". Gives ids to instances without one.
    Snapshot capture(const std::string& name);
    // Makes a snapshot the current state: a fresh data model and id registry from its text, the
    // terrain re-read and re-baked, the selection found again by id; the project is then marked
    // changed. False with nothing changed for an empty snapshot (silently) or one that does not
    // load ("Undo failed: ..." in the output log).
    bool restore(const Snapshot& snapshot);

    // --- Edits (each one undo step unless said otherwise) ---

    // The 45 insert kinds of the insert menus, in menu order.
    static std::vector<std::string> insertableKinds();
    // Every class that can be created by name and is not a service, bar the ones only the engine
    // makes, in byte order.
    static std::vector<std::string> creatableClasses();
    // Where an insert of `kind` goes when no parent is given, after the primary selection. Null
    // when there is no such place (a LocalScript without StarterPlayer, a missing service).
    std::shared_ptr<brivel::Instance> defaultParentFor(const std::string& kind) const;
    // Creates an instance of a kind (or any creatable class name) with the editor's defaults under
    // `parent` (null: defaultParentFor), a part resting on `position` (default insertPoint), as
    // the step "Insert <kind>"; selects it when `select`, queues a script to be shown. Null with
    // no step when there is no parent, the class cannot be created ("Cannot create an instance of
    // '<class>'") or the engine refuses a value or the parent ("Insert <kind> failed: ..."; what
    // the insert created is removed), or when the parent is the edit camera or inside it
    // ("Cannot insert into ...").
    std::shared_ptr<brivel::Instance> insertObject(const std::string& kind,
                                                   const std::shared_ptr<brivel::Instance>& parent,
                                                   const std::optional<brivel::Vec3>& position, bool select);
    // Rebuilds subtree documents (an array, or one document) under `parent`, each document that
    // yields nothing logged as "Paste failed: ...". With a position the new parts move as one
    // group so that its bottom centre rests there. Opens no step and marks nothing.
    std::vector<std::shared_ptr<brivel::Instance>> insertSubtreeJson(const nlohmann::json& documents,
                                                                     const std::shared_ptr<brivel::Instance>& parent,
                                                                     const std::optional<brivel::Vec3>& position);
    // Stores the CornerWedge mesh "meshes/CornerWedge.obj" unless the package holds it already,
    // raising changeCounter and filesRevision when it writes. No step.
    void ensureCornerWedgeMesh();
    // Queues a script container to be shown at `line`; anything else is ignored.
    void openScript(const std::shared_ptr<brivel::Instance>& instance, std::int32_t line);
    // Destroys the selected instances that are not services (StarterPlayer's script containers
    // and the Workspace's current camera, the edit camera, stay) as "Delete <Name>" or
    // "Delete <n> objects"; the selection empties.
    void deleteSelection();
    // Copies each selected instance under its own parent, exactly over it, as "Duplicate"; the
    // copies become the selection.
    void duplicateSelection();
    // Replaces the clipboard with the subtree documents of the selected instances that are not
    // services. No step.
    void copySelection();
    // copySelection, then deleteSelection.
    void cutSelection();
    // Rebuilds the clipboard under `parent` (null: beside the primary selection, else the
    // workspace; never the data model root) as "Paste"; under the workspace the copies land on
    // insertPoint. The copies become the selection. Nothing happens (no step) when nothing is
    // rebuilt, or when the place is the edit camera or inside it ("Cannot paste into ...").
    void pasteInto(const std::shared_ptr<brivel::Instance>& parent);
    // Moves the selected instances into a new Model beside the first of them as "Group" and
    // selects it. Nothing happens, with no step, when not every member can move.
    void groupSelection();
    // Moves the children of each selected Model or Folder to its parent and removes it, as
    // "Ungroup"; the moved children become the selection.
    void ungroupSelection();
    // Renames as "Rename <old Name>". False with no step for a null instance or service, an empty
    // name or the current one.
    bool rename(const std::shared_ptr<brivel::Instance>& instance, const std::string& name);
    // True when the instance may move under `parent` (not a service, not into itself, its own
    // subtree, the data model root, the edit camera or its current parent).
    bool canReparent(const std::shared_ptr<brivel::Instance>& instance,
                     const std::shared_ptr<brivel::Instance>& parent) const;
    // Moves the instances that may move as "Move to <parent's Name>", logging "Cannot move
    // <Name>: ..." for each the engine refuses. False with no step when none may move (with
    // "Cannot move into <parent>: ..." for the edit camera, which saves leave out, or anything
    // inside it), and false (the step kept) when every move was refused.
    bool reparent(const std::vector<std::shared_ptr<brivel::Instance>>& instances,
                  const std::shared_ptr<brivel::Instance>& parent);
    // Assigns a property by name, converted to its type and kept in the range the Properties
    // panel allows (keepInRange), and marks the project changed. Opens no step: callers open their
    // own. False with `error` set ("<class> has no property <name>", "a Name cannot be empty", a
    // Parent inside the edit camera, the conversion's or the engine's message), nothing marked.
    bool setProperty(const std::shared_ptr<brivel::Instance>& instance, const std::string& name,
                     const brivel::Value& value, std::string& error);
    // Brings a value into its property's editing range: Transparency and Reflectance are clamped
    // to 0..1. False with `error` set for a value no edit may set: an empty Name.
    static bool keepInRange(const std::string& name, brivel::Value& value, std::string& error);
    // The instance at a "."-separated path of Names below the data model root (the first child of
    // each name), or null. "Workspace" is the workspace; an empty path is null.
    std::shared_ptr<brivel::Instance> findByFullName(const std::string& path) const;

private:
    std::uint64_t lastStep_ = 0;
    // True for the workspace's current camera, the edit view's own that saves leave out, and
    // everything inside it: no edit puts anything there.
    bool insideEditCamera(const brivel::Instance* instance) const;
    // Sets project.dirty and raises project.changeCounter.
    void markChanged();
    std::shared_ptr<brivel::Instance> workspace() const;
};

// True for the GUI object kinds: Frame, TextLabel, TextButton, TextBox, ImageLabel, ImageButton,
// ScrollingFrame.
bool isGuiObjectKind(const std::string& kind);
// True for the GUI modifier kinds: UICorner, UIStroke, UIPadding, UIListLayout.
bool isGuiModifierKind(const std::string& kind);

}  // namespace studio

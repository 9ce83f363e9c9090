// Placeholder until the subsystem has sources of its own.
namespace sonarello {}

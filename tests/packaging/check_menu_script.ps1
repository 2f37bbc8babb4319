# check_menu_script.ps1 SCRIPT: runs zel-menu.ps1 (SCRIPT) as the per-machine
# MSI does, from an install folder with a blank in its name, against a
# stand-in for Windows' package manager that records every call and its
# arguments: provisioning stages the package beside the script with that
# folder as its external location, then provisions the family; deprovisioning
# deprovisions the family and removes, for every user, each package of it that
# Windows finds; a failing call fails the script, whose exit status the MSI
# logs. Needs PowerShell (pwsh), which runs the script on any system, since
# the stand-in's types take the place of the Windows Runtime's.
param([Parameter(Mandatory)][string]$Script)
$ErrorActionPreference = 'Stop'

function Fail($what) {
    [Console]::Error.WriteLine("check_menu_script: $what")
    exit 1
}

Add-Type -TypeDefinition @'
using System;
using System.Collections.Generic;
namespace Windows.Management.Deployment {
    public enum RemovalOptions { None = 0, RemoveForAllUsers = 524288 }
    public class StagePackageOptions { public Uri ExternalLocationUri { get; set; } }
    public class PackageId { public string FullName { get; set; } }
    public class Package { public PackageId Id { get; set; } }
    public class PackageManager {
        public static List<string> Calls = new List<string>();
        public static string FailingCall = "";
        object Record(string call) {
            Calls.Add(call);
            if (FailingCall != "" && call.StartsWith(FailingCall))
                throw new InvalidOperationException("the stand-in refuses " + call);
            return null;
        }
        static string PathOf(Uri uri) { return uri == null ? "(none)" : uri.LocalPath; }
        public object StagePackageByUriAsync(Uri package, StagePackageOptions options) {
            return Record("stage " + PathOf(package) + " from " + PathOf(options == null ? null : options.ExternalLocationUri));
        }
        public object ProvisionPackageForAllUsersAsync(string family) { return Record("provision " + family); }
        public object DeprovisionPackageForAllUsersAsync(string family) { return Record("deprovision " + family); }
        public IEnumerable<Package> FindPackages(string family) {
            Record("find " + family);
            return new[] { new Package { Id = new PackageId { FullName = family.Replace("_", "_1.0.0.0_x64__") } } };
        }
        public object RemovePackageAsync(string fullName, RemovalOptions options) {
            return Record("remove " + fullName + " " + options);
        }
    }
}
'@

$work = Join-Path ([IO.Path]::GetTempPath()) ("zel menu script " + [Guid]::NewGuid())
$folder = Join-Path $work 'Program Files' 'zel'
$null = New-Item -ItemType Directory -Path $folder
try {
    Copy-Item $Script (Join-Path $folder 'zel-menu.ps1')
    Set-Content -Path (Join-Path $folder 'zel-menu.msix') -Value 'package'
    $family = 'zel.ContextMenu_0123456789abc'
    $cases = @(
        @{ Action = 'provision'; Fails = ''; Calls = @(
            "stage $(Join-Path $folder 'zel-menu.msix') from $folder",
            "provision $family") },
        @{ Action = 'deprovision'; Fails = ''; Calls = @(
            "deprovision $family", "find $family",
            "remove zel.ContextMenu_1.0.0.0_x64__0123456789abc RemoveForAllUsers") },
        @{ Action = 'provision'; Fails = 'stage'; Calls = @("stage $(Join-Path $folder 'zel-menu.msix') from $folder") }
    )
    foreach ($case in $cases) {
        [Windows.Management.Deployment.PackageManager]::Calls.Clear()
        [Windows.Management.Deployment.PackageManager]::FailingCall = $case.Fails
        $failed = $false
        try {
            & (Join-Path $folder 'zel-menu.ps1') $case.Action $family
        } catch {
            $failed = $true
        }
        $calls = @([Windows.Management.Deployment.PackageManager]::Calls)
        $said = "$($case.Action), failing '$($case.Fails)'"
        if (($calls -join "`n") -ne ($case.Calls -join "`n")) {
            Fail "$said called:`n  $($calls -join "`n  ")`nnot:`n  $($case.Calls -join "`n  ")"
        }
        if ($failed -ne ($case.Fails -ne '')) {
            Fail "$said ended $(if ($failed) { 'in a failure' } else { 'well' })"
        }
        Write-Output "zel-menu.ps1 $said`: $($calls -join '; ')"
    }
} finally {
    Remove-Item -Recurse -Force $work
}
Write-Output 'check_menu_script: ok'
